-- The first version of kalibr-records.sql, as stations ran it before the records had a schema of
-- their own: the tests make a database of that version and bring it up to date.
-- The shared records of a workshop's stations (Velmor Orlix Kalibr): one row per journal record of
-- every station, appended by the stations and never changed. Schema version 1.
--
-- Run by an administrator as a role that may create tables, extensions and roles (the database's
-- owner with CREATEROLE, or a superuser):
--     psql -d kalibr -f kalibr-records.sql      or      orlix-kalibr records init "dbname=kalibr"
-- It may be run again at any time: it brings a database of any earlier version to this one and leaves
-- what is there as it is. Each station logs in as a role of its own that is a member of kalibr_station:
--     CREATE ROLE station_1 LOGIN PASSWORD '…' IN ROLE kalibr_station;
BEGIN;

-- One schema change at a time, whoever runs it.
SELECT pg_advisory_xact_lock(7452019);

-- The search over VRN, VIN and tachograph number finds a part of a number with a trigram index.
CREATE EXTENSION IF NOT EXISTS pg_trgm;

CREATE TABLE IF NOT EXISTS kalibr_schema (
    version integer NOT NULL PRIMARY KEY,
    migrated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS kalibr_record (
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
    received_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS kalibr_record_recorded_at ON kalibr_record (recorded_at DESC);
CREATE INDEX IF NOT EXISTS kalibr_record_search ON kalibr_record USING gin (search_key gin_trgm_ops);
CREATE INDEX IF NOT EXISTS kalibr_record_station ON kalibr_record (station_id, recorded_at DESC);
-- A whole VIN or VRN, and a tachograph number by its start (`orlix-kalibr journal --vin/--vrn/--tachograph`).
CREATE INDEX IF NOT EXISTS kalibr_record_vin ON kalibr_record (vin_key);
CREATE INDEX IF NOT EXISTS kalibr_record_vrn ON kalibr_record (vrn_key);
CREATE INDEX IF NOT EXISTS kalibr_record_tachograph ON kalibr_record (tachograph_key text_pattern_ops);

-- The stations' role: it may add records and read them, never change or remove one.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kalibr_station') THEN
        CREATE ROLE kalibr_station NOLOGIN;
    END IF;
END
$$;
REVOKE ALL ON kalibr_record, kalibr_schema FROM PUBLIC;
REVOKE ALL ON kalibr_record, kalibr_schema FROM kalibr_station;
GRANT SELECT, INSERT ON kalibr_record TO kalibr_station;
GRANT SELECT ON kalibr_schema TO kalibr_station;

INSERT INTO kalibr_schema (version) VALUES (1) ON CONFLICT (version) DO NOTHING;

COMMIT;
