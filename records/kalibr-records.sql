-- The shared records of a workshop's stations (Velmor Orlix Kalibr): one row per journal record of
-- every station, appended by the stations and never changed. Schema version 3.
--
-- Run by an administrator as a role that may create schemas, extensions and roles (the database's
-- owner with CREATEROLE, or a superuser):
--     psql -d kalibr -f kalibr-records.sql      or      orlix-kalibr records init "dbname=kalibr"
-- It may be run again at any time: it brings a database of any earlier version to this one and leaves
-- what is there as it is.
--
-- Everything lives in the schema "kalibr", owned by the administrator: the table kalibr.kalibr_record
-- (other tools read it by that name), kalibr.kalibr_schema (the versions given),
-- kalibr.kalibr_station_role (which login role each station id belongs to) and kalibr.kalibr_vehicle
-- (each VIN's latest accepted calibration write, kept by the server as rows come). A version 1 database,
-- whose tables were in "public", has them moved here with their rows; a version 1 or 2 database has its
-- vehicles' table filled from the rows it holds.
--
-- Each station logs in as a login role of its own, a member of kalibr_station, and nothing more (no
-- CREATEROLE, no CREATEDB, no CREATE on the database):
--     CREATE ROLE station_1 LOGIN PASSWORD '…' IN ROLE kalibr_station;
-- kalibr_station may read the records and add rows; the server itself writes who added each row
-- (inserted_by, the login role) and refuses a row whose station id another role has already used.
--
-- Nothing here trusts what another role could have made: the search path holds only pg_catalog (and
-- this session's own temporary schema, last), every name is qualified, and a table, function, schema
-- or extension of the records' names that a role other than the administrator (the role running this,
-- the database's owner or a superuser) owns is refused, by name, before anything is made.
BEGIN;

SET LOCAL search_path = pg_catalog, pg_temp;

-- One schema change at a time, whoever runs it.
SELECT pg_catalog.pg_advisory_xact_lock(7452019);

-- Objects of the records' names that someone else made first: refused, by name, before anything is
-- made or moved.
DO $$
DECLARE
    what text;
    holder text;
BEGIN
    WITH trusted AS (
        SELECT r.oid FROM pg_catalog.pg_roles r
        WHERE r.rolname = current_user OR r.rolsuper
           OR r.oid = (SELECT d.datdba FROM pg_catalog.pg_database d
                       WHERE d.datname = pg_catalog.current_database())
    ), named AS (
        SELECT 'schema kalibr' AS object, n.nspowner AS owner
        FROM pg_catalog.pg_namespace n WHERE n.nspname = 'kalibr'
        UNION ALL
        SELECT pg_catalog.format('%s %I.%I', CASE c.relkind WHEN 'r' THEN 'table' WHEN 'p' THEN 'table'
                                                 ELSE 'relation' END, n.nspname, c.relname),
               c.relowner
        FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname = 'kalibr'
           OR (n.nspname = 'public'
               AND c.relname IN ('kalibr_record', 'kalibr_schema', 'kalibr_station_role',
                                 'kalibr_vehicle'))
        UNION ALL
        SELECT pg_catalog.format('function %s', p.oid::pg_catalog.regprocedure), p.proowner
        FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
        WHERE n.nspname = 'kalibr'
           OR (n.nspname = 'public' AND p.proname IN ('kalibr_record_stamp', 'kalibr_record_claim',
                                                       'kalibr_vehicle_keep', 'kalibr_due_date'))
        UNION ALL
        SELECT 'extension pg_trgm', e.extowner
        FROM pg_catalog.pg_extension e WHERE e.extname = 'pg_trgm'
    )
    SELECT named.object, named.owner::pg_catalog.regrole::text INTO what, holder
    FROM named WHERE named.owner NOT IN (SELECT trusted.oid FROM trusted)
    ORDER BY named.object LIMIT 1;
    IF what IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'KR002',
            MESSAGE = pg_catalog.format('%s belongs to role %s, not to the administrator: nothing was '
                                        'changed; find out who made it and why, then drop it', what, holder);
    END IF;
    IF pg_catalog.to_regclass('public.kalibr_record') IS NOT NULL
       AND pg_catalog.to_regclass('kalibr.kalibr_record') IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'KR002',
            MESSAGE = 'both public.kalibr_record and kalibr.kalibr_record exist: move the rows of one into '
                      'the other by hand and drop it';
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS kalibr;

-- A version 1 database: its tables (with their rows, indexes and grants) move into the schema.
DO $$
BEGIN
    IF pg_catalog.to_regclass('public.kalibr_record') IS NOT NULL THEN
        ALTER TABLE public.kalibr_record SET SCHEMA kalibr;
    END IF;
    IF pg_catalog.to_regclass('public.kalibr_schema') IS NOT NULL
       AND pg_catalog.to_regclass('kalibr.kalibr_schema') IS NULL THEN
        ALTER TABLE public.kalibr_schema SET SCHEMA kalibr;
    END IF;
END
$$;

-- The search over VRN, VIN and tachograph number finds a part of a number with a trigram index. The
-- extension goes into the records' schema, where nobody else may create anything; one that is there
-- already (a version 1 database has it in "public") stays where it is and is named by its schema.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_extension e WHERE e.extname = 'pg_trgm') THEN
        CREATE EXTENSION pg_trgm SCHEMA kalibr;
    END IF;
END
$$;

CREATE TABLE IF NOT EXISTS kalibr.kalibr_schema (
    version integer NOT NULL PRIMARY KEY,
    migrated_at timestamptz NOT NULL DEFAULT pg_catalog.now()
);

CREATE TABLE IF NOT EXISTS kalibr.kalibr_record (
    record_id uuid PRIMARY KEY,           -- made by the station with the record
    station text NOT NULL,                -- the station's name (its host name unless the workshop named it)
    station_id uuid NOT NULL,             -- the station's own id, made once
    user_login text NOT NULL,             -- the login of the account the program ran under
    recorded_at timestamptz NOT NULL,     -- the journal's "Дата и время"
    operation text NOT NULL,              -- "Запись калибровки", "Запись настроек GSM", "Поиск тахографа"
    port text NOT NULL,
    device text NOT NULL,
    tachograph_number text NOT NULL,
    skzi_block_number text NOT NULL,
    vin text NOT NULL,
    vrn text NOT NULL,
    country text NOT NULL,
    w text NOT NULL,
    k text NOT NULL,
    l text NOT NULL,
    tyre_size text NOT NULL,
    speed text NOT NULL,
    odometer text NOT NULL,
    next_calibration text NOT NULL,
    time_shift text NOT NULL,
    workshop_number text NOT NULL,
    skzi_list_number text NOT NULL,
    gsm_ip text NOT NULL,
    gsm_port text NOT NULL,
    gsm_connection_string text NOT NULL,  -- login and password already masked, as in the journal
    gsm_transfer_interval text NOT NULL,
    gsm_storage_interval text NOT NULL,
    found_port text NOT NULL,
    result text NOT NULL,
    job_file text,                        -- the kept job's file name at its station, or null
    job text,                             -- the kept job's 51 lines, CR LF after each, or null
    -- VRN, VIN and tachograph number as the search compares them: no white space, capitals, the
    -- Cyrillic letters that look like Latin ones as those (the station computes them).
    vrn_key text NOT NULL,
    vin_key text NOT NULL,
    tachograph_key text NOT NULL,
    search_key text GENERATED ALWAYS AS (vrn_key || ' ' || vin_key || ' ' || tachograph_key) STORED,
    received_at timestamptz NOT NULL DEFAULT pg_catalog.now()
);

-- The login role that added the row, written by the server (kalibr.kalibr_record_stamp); null for the
-- rows a version 1 database received, before the server recorded it. Added only when missing: the
-- table's lock is not taken again at every run.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_attribute a
                   WHERE a.attrelid = 'kalibr.kalibr_record'::pg_catalog.regclass
                     AND a.attname = 'inserted_by' AND NOT a.attisdropped) THEN
        ALTER TABLE kalibr.kalibr_record ADD COLUMN inserted_by name;
    END IF;
END
$$;

CREATE INDEX IF NOT EXISTS kalibr_record_recorded_at ON kalibr.kalibr_record (recorded_at DESC);
DO $$
DECLARE
    trigrams name;
BEGIN
    SELECT n.nspname INTO trigrams
    FROM pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace
    WHERE e.extname = 'pg_trgm';
    EXECUTE pg_catalog.format('CREATE INDEX IF NOT EXISTS kalibr_record_search ON kalibr.kalibr_record '
                              'USING gin (search_key %I.gin_trgm_ops)', trigrams);
END
$$;
CREATE INDEX IF NOT EXISTS kalibr_record_station ON kalibr.kalibr_record (station_id, recorded_at DESC);
-- A whole VIN or VRN, and a tachograph number by its start (`orlix-kalibr journal --vin/--vrn/--tachograph`).
CREATE INDEX IF NOT EXISTS kalibr_record_vin ON kalibr.kalibr_record (vin_key);
CREATE INDEX IF NOT EXISTS kalibr_record_vrn ON kalibr.kalibr_record (vrn_key);
CREATE INDEX IF NOT EXISTS kalibr_record_tachograph
    ON kalibr.kalibr_record (tachograph_key pg_catalog.text_pattern_ops);
-- The due list (`orlix-kalibr due`): each VIN's latest calibration write that the tachograph accepted
-- (its result's last line the acceptance), read from this index alone; and the letters to owners.
CREATE INDEX IF NOT EXISTS kalibr_record_due
    ON kalibr.kalibr_record (vin_key, recorded_at DESC, record_id DESC)
    INCLUDE (next_calibration, vin, vrn, station)
    WHERE operation = 'Запись калибровки'
      AND (result = 'Данные успешно записаны' OR result LIKE E'%\nДанные успешно записаны');
CREATE INDEX IF NOT EXISTS kalibr_record_notice ON kalibr.kalibr_record (recorded_at)
    WHERE operation = 'Уведомление владельца';

-- Which login role each station id belongs to: the first role that added a row with the id. A station
-- whose disk was copied to another keeps its id there; the copy's rows are refused until it has an id
-- of its own. The administrator moves an id to a new role with
--     UPDATE kalibr.kalibr_station_role SET role_name = 'station_9' WHERE station_id = '…';
CREATE TABLE IF NOT EXISTS kalibr.kalibr_station_role (
    station_id uuid PRIMARY KEY,
    role_name name NOT NULL,
    first_seen timestamptz NOT NULL DEFAULT pg_catalog.now()
);

-- Every row added: who added it (the session's login role, session_user, whatever role the session
-- has set since) and when, whatever the row said. Nothing here looks a name up in the search path, so
-- the function needs no path of its own (which would cost every row a change of settings), nor the
-- administrator's rights.
CREATE OR REPLACE FUNCTION kalibr.kalibr_record_stamp() RETURNS trigger
    LANGUAGE plpgsql
AS $$
BEGIN
    NEW.inserted_by := session_user;
    NEW.received_at := pg_catalog.now();
    RETURN NEW;
END
$$;

-- Every statement's rows: each station id held to the login role that used it first, once a
-- statement, not a row (a batch of a thousand records costs one look). Runs as the administrator (the
-- stations may not write kalibr_station_role), with its own search path. A row with an id another role
-- holds fails the whole statement.
CREATE OR REPLACE FUNCTION kalibr.kalibr_record_claim() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    taken record;
BEGIN
    INSERT INTO kalibr.kalibr_station_role (station_id, role_name)
        SELECT DISTINCT a.station_id, session_user FROM added a
        ON CONFLICT (station_id) DO NOTHING;
    SELECT a.station_id, r.role_name INTO taken
    FROM added a JOIN kalibr.kalibr_station_role r ON r.station_id = a.station_id
    WHERE r.role_name <> session_user
    LIMIT 1;
    IF FOUND THEN
        RAISE EXCEPTION USING ERRCODE = 'KR001',
            MESSAGE = pg_catalog.format('station id %s belongs to role %s, not to %s', taken.station_id,
                                        taken.role_name, session_user),
            HINT = 'A station whose disk was copied from another needs an id of its own: remove the id '
                   'line from its station.conf. A station given a new role: the administrator updates '
                   'kalibr.kalibr_station_role.';
    END IF;
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION kalibr.kalibr_record_stamp(), kalibr.kalibr_record_claim() FROM PUBLIC;
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_trigger t
                   WHERE t.tgrelid = 'kalibr.kalibr_record'::pg_catalog.regclass
                     AND t.tgname = 'kalibr_record_stamp') THEN
        CREATE TRIGGER kalibr_record_stamp BEFORE INSERT ON kalibr.kalibr_record
            FOR EACH ROW EXECUTE FUNCTION kalibr.kalibr_record_stamp();
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_trigger t
                   WHERE t.tgrelid = 'kalibr.kalibr_record'::pg_catalog.regclass
                     AND t.tgname = 'kalibr_record_claim') THEN
        CREATE TRIGGER kalibr_record_claim AFTER INSERT ON kalibr.kalibr_record
            REFERENCING NEW TABLE AS added
            FOR EACH STATEMENT EXECUTE FUNCTION kalibr.kalibr_record_claim();
    END IF;
END
$$;

-- Each vehicle's latest calibration write that the tachograph accepted, and the VRN of the accepted
-- write before it, kept by the server as the rows come (kalibr.kalibr_vehicle_keep): the due list reads
-- the vehicles due, with their owners, from the index on their due date, never every accepted write
-- nor a kept job. Keyed by the VIN's
-- search key as the writing station computed it; the reader checks it against the VIN.
CREATE TABLE IF NOT EXISTS kalibr.kalibr_vehicle (
    vin_key text PRIMARY KEY,
    record_id uuid NOT NULL,              -- the latest accepted write's row in kalibr_record
    recorded_at timestamptz NOT NULL,
    next_calibration text NOT NULL,       -- as written
    due_on date,                          -- next_calibration read as dd.MM.yyyy; null when it is no date
    vin text NOT NULL,
    vrn text NOT NULL,
    station text NOT NULL,
    inserted_by name,
    job_kept boolean NOT NULL,            -- whether the row holds its kept job
    -- The kept job's owner and owner's address lines (its 35th and 36th), as the station wrote them:
    -- the due list shows and writes to them without a look at the job.
    owner text,
    owner_address text,
    previous_record_id uuid,              -- the accepted write before it, or null
    previous_recorded_at timestamptz,
    previous_vrn text
);
CREATE INDEX IF NOT EXISTS kalibr_vehicle_due ON kalibr.kalibr_vehicle (due_on);

-- A due date as the stations write it, dd.MM.yyyy; null for any other text (never an error, which would
-- refuse the row that carries it).
CREATE OR REPLACE FUNCTION kalibr.kalibr_due_date(written text) RETURNS date
    LANGUAGE plpgsql IMMUTABLE STRICT SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    y integer;
    m integer;
    d integer;
BEGIN
    IF written !~ '^[0-9]{2}\.[0-9]{2}\.[0-9]{4}$' THEN
        RETURN NULL;
    END IF;
    d := pg_catalog.substr(written, 1, 2)::integer;
    m := pg_catalog.substr(written, 4, 2)::integer;
    y := pg_catalog.substr(written, 7, 4)::integer;
    IF y < 1 OR m < 1 OR m > 12 OR d < 1
       OR d > pg_catalog.date_part('day', pg_catalog.make_date(y, m, 1) + interval '1 month - 1 day') THEN
        RETURN NULL;
    END IF;
    RETURN pg_catalog.make_date(y, m, d);
END
$$;

-- Every accepted calibration write added (the trigger's condition holds the operation): the vehicle's
-- row takes it when it is later, by (recorded_at, record_id), than the one kept, and as the previous
-- write when it falls between the previous and the kept one. So the order the rows arrive in (two
-- stations, a station sending a week late) does not change the result, and one statement settles each
-- VIN whatever other sessions add at once. Runs as the administrator (the stations may only read the
-- table), with its own search path. A refused write (the result's last line is not the acceptance)
-- does not count.
CREATE OR REPLACE FUNCTION kalibr.kalibr_vehicle_keep() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF NOT (NEW.result = 'Данные успешно записаны' OR NEW.result LIKE E'%\nДанные успешно записаны') THEN
        RETURN NULL;
    END IF;
    INSERT INTO kalibr.kalibr_vehicle AS v (vin_key, record_id, recorded_at, next_calibration, due_on, vin,
                                            vrn, station, inserted_by, job_kept, owner, owner_address)
        VALUES (NEW.vin_key, NEW.record_id, NEW.recorded_at, NEW.next_calibration,
                kalibr.kalibr_due_date(NEW.next_calibration), NEW.vin, NEW.vrn, NEW.station, NEW.inserted_by,
                NEW.job IS NOT NULL, pg_catalog.split_part(NEW.job, E'\r\n', 35),
                pg_catalog.split_part(NEW.job, E'\r\n', 36))
    ON CONFLICT (vin_key) DO UPDATE SET
        (record_id, recorded_at, next_calibration, due_on, vin, vrn, station, inserted_by, job_kept, owner,
         owner_address, previous_record_id, previous_recorded_at, previous_vrn) =
        (SELECT EXCLUDED.record_id, EXCLUDED.recorded_at, EXCLUDED.next_calibration, EXCLUDED.due_on,
                EXCLUDED.vin, EXCLUDED.vrn, EXCLUDED.station, EXCLUDED.inserted_by, EXCLUDED.job_kept,
                EXCLUDED.owner, EXCLUDED.owner_address, v.record_id, v.recorded_at, v.vrn
         WHERE (EXCLUDED.recorded_at, EXCLUDED.record_id) > (v.recorded_at, v.record_id)
         UNION ALL
         SELECT v.record_id, v.recorded_at, v.next_calibration, v.due_on, v.vin, v.vrn, v.station,
                v.inserted_by, v.job_kept, v.owner, v.owner_address, EXCLUDED.record_id,
                EXCLUDED.recorded_at, EXCLUDED.vrn
         WHERE (EXCLUDED.recorded_at, EXCLUDED.record_id) < (v.recorded_at, v.record_id))
    WHERE (EXCLUDED.recorded_at, EXCLUDED.record_id) > (v.recorded_at, v.record_id)
       OR ((EXCLUDED.recorded_at, EXCLUDED.record_id) < (v.recorded_at, v.record_id)
           AND (v.previous_record_id IS NULL
                OR (EXCLUDED.recorded_at, EXCLUDED.record_id) > (v.previous_recorded_at, v.previous_record_id)));
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION kalibr.kalibr_due_date(text), kalibr.kalibr_vehicle_keep() FROM PUBLIC;

-- The trigger made for the first time (a version 1 or 2 database, or a new one): the vehicles' table
-- is filled from the rows there. The trigger's lock on kalibr_record, held to the end of this
-- transaction, keeps any station's row from coming between the two.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_trigger t
                   WHERE t.tgrelid = 'kalibr.kalibr_record'::pg_catalog.regclass
                     AND t.tgname = 'kalibr_vehicle_keep') THEN
        CREATE TRIGGER kalibr_vehicle_keep AFTER INSERT ON kalibr.kalibr_record
            FOR EACH ROW WHEN (NEW.operation = 'Запись калибровки' AND NEW.vin_key <> '')
            EXECUTE FUNCTION kalibr.kalibr_vehicle_keep();
        DELETE FROM kalibr.kalibr_vehicle;
        INSERT INTO kalibr.kalibr_vehicle (vin_key, record_id, recorded_at, next_calibration, due_on, vin,
                                           vrn, station, inserted_by, job_kept, owner, owner_address,
                                           previous_record_id, previous_recorded_at, previous_vrn)
            SELECT l.vin_key, l.record_id, l.recorded_at, l.next_calibration,
                   kalibr.kalibr_due_date(l.next_calibration), l.vin, l.vrn, l.station, l.inserted_by,
                   l.job IS NOT NULL, pg_catalog.split_part(l.job, E'\r\n', 35),
                   pg_catalog.split_part(l.job, E'\r\n', 36), p.record_id, p.recorded_at, p.vrn
            FROM (SELECT a.*, pg_catalog.row_number() OVER (PARTITION BY a.vin_key
                                                             ORDER BY a.recorded_at DESC, a.record_id DESC) AS n
                  FROM kalibr.kalibr_record a
                  WHERE a.operation = 'Запись калибровки' AND a.vin_key <> ''
                    AND (a.result = 'Данные успешно записаны'
                         OR a.result LIKE E'%\nДанные успешно записаны')) l
            LEFT JOIN (SELECT a.vin_key, a.record_id, a.recorded_at, a.vrn,
                              pg_catalog.row_number() OVER (PARTITION BY a.vin_key
                                                             ORDER BY a.recorded_at DESC, a.record_id DESC) AS n
                       FROM kalibr.kalibr_record a
                       WHERE a.operation = 'Запись калибровки' AND a.vin_key <> ''
                         AND (a.result = 'Данные успешно записаны'
                              OR a.result LIKE E'%\nДанные успешно записаны')) p
                ON p.vin_key = l.vin_key AND p.n = 2
            WHERE l.n = 1;
    END IF;
END
$$;

-- The stations' role: it may add records and read them, never change or remove one.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles r WHERE r.rolname = 'kalibr_station') THEN
        CREATE ROLE kalibr_station NOLOGIN;
    END IF;
END
$$;
REVOKE ALL ON SCHEMA kalibr FROM PUBLIC;
GRANT USAGE ON SCHEMA kalibr TO kalibr_station;
REVOKE ALL ON kalibr.kalibr_record, kalibr.kalibr_schema, kalibr.kalibr_station_role, kalibr.kalibr_vehicle
    FROM PUBLIC;
REVOKE ALL ON kalibr.kalibr_record, kalibr.kalibr_schema, kalibr.kalibr_station_role, kalibr.kalibr_vehicle
    FROM kalibr_station;
GRANT SELECT, INSERT ON kalibr.kalibr_record TO kalibr_station;
GRANT SELECT ON kalibr.kalibr_schema, kalibr.kalibr_station_role, kalibr.kalibr_vehicle TO kalibr_station;
-- Nobody but the owner changes or removes a record, nor writes the versions, the stations' roles or
-- the vehicles:
-- a right to do so given to any role (by hand, or by an earlier script made to call what a station had
-- put in its path) is taken back. Reading, and adding records, stay as the workshop granted them.
DO $$
DECLARE
    given record;
BEGIN
    FOR given IN
        SELECT a.grantee, c.oid AS relation, a.privilege_type, NULL::name AS column_name
        FROM pg_catalog.pg_class c, pg_catalog.aclexplode(c.relacl) a
        WHERE c.relnamespace = 'kalibr'::pg_catalog.regnamespace
          AND c.relname IN ('kalibr_record', 'kalibr_schema', 'kalibr_station_role', 'kalibr_vehicle')
          AND a.grantee <> c.relowner
          AND (a.privilege_type IN ('UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER', 'MAINTAIN')
               OR (c.relname <> 'kalibr_record' AND a.privilege_type = 'INSERT'))
        UNION ALL
        SELECT a.grantee, c.oid, a.privilege_type, t.attname
        FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute t ON t.attrelid = c.oid,
             pg_catalog.aclexplode(t.attacl) a
        WHERE c.relnamespace = 'kalibr'::pg_catalog.regnamespace
          AND c.relname IN ('kalibr_record', 'kalibr_schema', 'kalibr_station_role', 'kalibr_vehicle')
          AND a.grantee <> c.relowner
          AND (a.privilege_type IN ('UPDATE', 'REFERENCES')
               OR (c.relname <> 'kalibr_record' AND a.privilege_type = 'INSERT'))
    LOOP
        EXECUTE pg_catalog.format('REVOKE %s%s ON %s FROM %s', given.privilege_type,
                                  CASE WHEN given.column_name IS NULL THEN ''
                                       ELSE pg_catalog.format(' (%I)', given.column_name) END,
                                  given.relation::pg_catalog.regclass,
                                  CASE WHEN given.grantee = 0 THEN 'PUBLIC'
                                       ELSE given.grantee::pg_catalog.regrole::text END);
    END LOOP;
END
$$;

INSERT INTO kalibr.kalibr_schema (version, migrated_at) VALUES (3, pg_catalog.now())
    ON CONFLICT (version) DO NOTHING;

COMMIT;
