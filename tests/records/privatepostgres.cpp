/*
 * Runs a PostgreSQL 15 server private to the tests. start() checks for the binaries, picks the
 * account, hands the temporary folder to it and runs initdb once; with TLS it also makes
 * certificates through openssl and rewrites pg_hba.conf. It then launches postgres on a free
 * loopback port, retrying when the log says the bind failed, and polls PQping over the socket
 * until the server answers. Children drop to the server account and get a parent-death signal
 * through a child-process modifier. processes() finds the postmaster's children through /proc for
 * stop(), freeze() and thaw(), and the setting builders give libpq connection strings that run(),
 * column() and the role and database helpers use.
 */
#include "privatepostgres.h"

#include "records/database.h"
#include "records/schema.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kalibr::test {
namespace {

// Limits for a hang on a loaded machine, not expectations: each wait ends as soon as it can.
constexpr int kStartLimitMs = 180 * 1000;
// stop() waits this long for a fast shutdown before it kills every process of the server.
constexpr int kStopLimitMs = 60 * 1000;
// start() fails early with an install hint when the postgres binary is not under this folder.
const char kBin[] = "/usr/lib/postgresql/15/bin/";

// Binds port 0 on the loopback so the kernel picks a free port, reads it back and closes the
// socket; 0 if any step fails. The port is only free at that moment and may be taken before
// postgres binds it, which is why start() retries on "could not bind".
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The account the server runs as: this one, or when that is root, "postgres" or else "nobody".
bool serverAccount(uid_t* uid, gid_t* gid) {
    // Not root: the server runs as the test's own effective ids.
    if (::geteuid() != 0) {
        *uid = ::geteuid();
        *gid = ::getegid();
        return true;
    }
    // "postgres" is preferred; false only when running as root and neither account exists.
    for (const char* name : {"postgres", "nobody"}) {
        if (const passwd* entry = ::getpwnam(name)) {
            *uid = entry->pw_uid;
            *gid = entry->pw_gid;
            return true;
        }
    }
    return false;
}

// Quotes a value for a libpq connection string, e.g. /tmp/a'b gives '/tmp/a\'b'. Backslashes are
// doubled first; in the other order the backslash added before a quote would be doubled too.
QString quotedSetting(const QString& value) {
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

// Runs a tool to its end; false with its output in reason.
bool runTool(const QString& program, const QStringList& arguments, const QString& folder, QString* reason) {
    // Merged channels let reason carry both stdout and stderr; a timeout, a crash and a nonzero
    // exit all count as failure.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setWorkingDirectory(folder);
    tool.start(program, arguments);
    if (tool.waitForFinished(kStartLimitMs) && tool.exitStatus() == QProcess::NormalExit &&
        tool.exitCode() == 0)
        return true;
    *reason =
        QStringLiteral("%1 %2 failed: %3 %4")
            .arg(program, arguments.join(u' '), tool.errorString(), QString::fromLocal8Bit(tool.readAll()));
    return false;
}

} // namespace

// dir_ makes the temporary folder as the object is built; start() checks that it is valid.
PrivatePostgres::PrivatePostgres() = default;

// Makes in tls/ two self-signed EC authorities valid for two days, then a server key and request
// for CN=localhost, signed by "ca" only. The tools run with tls/ as working directory, so the bare
// file names land there. Needs uid_ and gid_, which start() sets before calling it.
bool PrivatePostgres::makeCertificates(QString* reason) const {
    const QString folder = path(QStringLiteral("tls"));
    if (!QDir().mkpath(folder)) {
        *reason = QStringLiteral("cannot make the certificates' folder");
        return false;
    }
    const QString openssl = QStringLiteral("openssl");
    const QStringList newKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // -x509 with -newkey makes a self-signed authority and its key in one step; -nodes leaves the
    // key without a passphrase.
    const auto authority = [&](const QString& name, const QString& subject) {
        return runTool(
            openssl,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey +
                QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                            name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
            folder, reason);
    };
    // Written before the signing step, whose -extfile reads it for the localhost name and the
    // server-only usage.
    QFile extensions(path(QStringLiteral("tls/server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                         "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n") < 0) {
        *reason = QStringLiteral("cannot write the server certificate's extensions");
        return false;
    }
    extensions.close();
    // "other-ca" signs nothing, so a client that trusts only it should refuse the server's
    // certificate.
    if (!authority(QStringLiteral("ca"), QStringLiteral("/CN=Kalibr test workshop CA")) ||
        !authority(QStringLiteral("other-ca"), QStringLiteral("/CN=Kalibr test other CA")) ||
        !runTool(openssl,
                 QStringList{QStringLiteral("req"), QStringLiteral("-new")} + newKey +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                 QStringLiteral("-out"), QStringLiteral("server.csr"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                 folder, reason) ||
        !runTool(openssl,
                 {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                  QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                  QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                  QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
                  QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                 folder, reason))
        return false;
    // The server reads its key only when it owns it and nobody else may read it.
    for (const char* file : {"tls", "tls/server.key", "tls/server.crt", "tls/ca.crt"}) {
        const QByteArray name = QFile::encodeName(path(QString::fromLatin1(file)));
        // Without root this chown gives the files to the test's own ids, which already own them.
        if (::chown(name.constData(), uid_, gid_) != 0) {
            *reason = QStringLiteral("cannot give %1 to the server's account").arg(QString::fromLatin1(file));
            return false;
        }
    }
    ::chmod(QFile::encodeName(path(QStringLiteral("tls/server.key"))).constData(), 0600);
    // The test's own logins read the authorities as whatever account they run as.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    return true;
}

// stop() returns at once when no server runs, so this only matters after a start().
PrivatePostgres::~PrivatePostgres() {
    stop();
}

QString PrivatePostgres::log(int lastLines) const {
    QFile file(path(QStringLiteral("server.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no server log)");
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() > lastLines)
        lines = lines.mid(lines.size() - lastLines);
    return lines.join(u'\n');
}

// QProcess reports 0 when no process runs, so this is 0 before start() and after stop().
pid_t PrivatePostgres::serverPid() const {
    return pid_t(server_.processId());
}

// Order: binaries, account, folder ownership, initdb and certificates once, then up to five
// launches, each waited on until PQping succeeds.
bool PrivatePostgres::start(QString* reason) {
    if (!QFile::exists(QString::fromLatin1(kBin) + QStringLiteral("postgres"))) {
        *reason = QStringLiteral(
            "PostgreSQL 15 not found: install the packages of scripts/packages.txt (postgresql)");
        return false;
    }
    // uid_ and gid_ are set here and used by makeCertificates() and the child-process modifier.
    if (!dir_.isValid() || !serverAccount(&uid_, &gid_)) {
        *reason = QStringLiteral("no temporary folder or no account to run the server as");
        return false;
    }
    // The server's account must reach its folder; nobody else needs to.
    const QByteArray root = QFile::encodeName(dir_.path());
    // The server account must own the folder that holds the data, socket and log; 0700 shuts
    // others out.
    if (::chown(root.constData(), uid_, gid_) != 0 || ::chmod(root.constData(), 0700) != 0) {
        *reason = QStringLiteral("cannot give the temporary folder to the server's account");
        return false;
    }
    // Copied to locals so the modifier captures plain values and not this; it runs in the forked
    // child before exec.
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    const pid_t parent = ::getpid();
    // Each call gives a fresh modifier, one for initdb and one for the server. setgroups and
    // setgid come before setuid because after setuid the others are no longer allowed; exit code
    // 126 keeps a child from running as root when the drop fails. The getppid check covers a test
    // that died before prctl, whose signal would then never come.
    const auto asServerAccount = [uid, gid, parent] {
        return [uid, gid, parent] {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(126);
            // Set after the change of account, which clears it: the server ends with the test.
            ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
            if (::getppid() != parent)
                ::_exit(1);
        };
    };

    // Made once; a start after a stop runs the same cluster on the same port again.
    QProcess initdb;
    // PG_VERSION marks a finished initdb; on a restart both initdb and the TLS setup are skipped,
    // so useTls() only takes effect before the first start().
    if (!QFile::exists(path(QStringLiteral("data/PG_VERSION")))) {
        initdb.setProcessChannelMode(QProcess::MergedChannels);
        initdb.setWorkingDirectory(dir_.path());
        initdb.setChildProcessModifier(asServerAccount());
        // kalibr_admin is the superuser; trust on the socket, scram-sha-256 over TCP; --no-sync
        // speeds up a cluster that is thrown away.
        initdb.start(QString::fromLatin1(kBin) + QStringLiteral("initdb"),
                     {QStringLiteral("-D"), path(QStringLiteral("data")), QStringLiteral("-U"),
                      QStringLiteral("kalibr_admin"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                      QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--auth-local=trust"),
                      QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--no-sync")});
        if (!initdb.waitForFinished(kStartLimitMs) || initdb.exitStatus() != QProcess::NormalExit ||
            initdb.exitCode() != 0) {
            *reason = QStringLiteral("initdb failed: %1 %2")
                          .arg(initdb.errorString(), QString::fromLocal8Bit(initdb.readAll()));
            return false;
        }
        if (tls_) {
            if (!makeCertificates(reason))
                return false;
            QFile hba(path(QStringLiteral("data/pg_hba.conf")));
            // Truncate replaces initdb's file. The socket line stays trust so PQping and
            // adminSetting keep working without a password.
            if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                hba.write("local all all trust\n"
                          "hostssl all all 127.0.0.1/32 scram-sha-256\n"
                          "hostssl all all ::1/128 scram-sha-256\n"
                          "hostnossl all all 127.0.0.1/32 scram-sha-256\n") < 0) {
                *reason = QStringLiteral("cannot write pg_hba.conf");
                return false;
            }
        }
    }
    // The -c options are not kept in the cluster, so they are passed on every launch.
    QStringList tlsOptions;
    if (tls_)
        tlsOptions = QStringList{
            QStringLiteral("-c"), QStringLiteral("ssl=on"),
            QStringLiteral("-c"), QStringLiteral("ssl_cert_file=") + path(QStringLiteral("tls/server.crt")),
            QStringLiteral("-c"), QStringLiteral("ssl_key_file=") + path(QStringLiteral("tls/server.key"))};

    // The first attempt keeps a port from an earlier start, so a restart reuses it; each retry
    // takes a fresh one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (port_ == 0 || attempt > 0)
            port_ = freePort();
        server_.setProcessChannelMode(QProcess::MergedChannels);
        // Append keeps the output of earlier runs and attempts; log() shows only the last lines.
        server_.setStandardOutputFile(path(QStringLiteral("server.log")), QIODevice::Append);
        server_.setWorkingDirectory(dir_.path());
        server_.setChildProcessModifier(asServerAccount());
        // -k puts the socket in the temporary folder; fsync, synchronous_commit and
        // full_page_writes are off because a test cluster needs no durability.
        server_.start(QString::fromLatin1(kBin) + QStringLiteral("postgres"),
                      QStringList{QStringLiteral("-D"), path(QStringLiteral("data")), QStringLiteral("-k"),
                                  dir_.path(), QStringLiteral("-p"), QString::number(port_),
                                  QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                                  QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
                                  QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"),
                                  QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                                  QStringLiteral("max_connections=40"), QStringLiteral("-c"),
                                  QStringLiteral("lc_messages=C")} +
                          tlsOptions);
        // Only says the program was executed, not that it accepts connections, hence the PQping
        // loop.
        if (!server_.waitForStarted(kStartLimitMs)) {
            *reason = QStringLiteral("postgres did not start: ") + server_.errorString();
            return false;
        }
        // The host is the socket folder, so the check needs neither TCP nor a password.
        const QByteArray admin = adminSetting().toUtf8();
        const QDeadlineTimer deadline(kStartLimitMs);
        while (server_.state() == QProcess::Running && !deadline.hasExpired()) {
            if (PQping(admin.constData()) == PQPING_OK)
                return true;
            // Serves as a 100 ms pause that ends early when the server exits.
            server_.waitForFinished(100);
        }
        // Still running at the deadline means a hang; not running means it exited, and only a bind
        // failure is retried.
        if (server_.state() == QProcess::Running) {
            *reason = QStringLiteral("postgres did not answer within the limit.\nIts log:\n") + log();
            return false;
        }
        // Most likely the port was taken meanwhile: another one.
        if (!log().contains(QStringLiteral("could not bind")))
            break;
    }
    *reason = QStringLiteral("postgres stopped before it answered (exit code %1).\nIts log:\n%2")
                  .arg(server_.exitCode())
                  .arg(log());
    return false;
}

// Thaws first since a stopped postmaster would not act on SIGINT. Without an exit within
// kStopLimitMs every known process gets SIGKILL and the wait has no limit.
void PrivatePostgres::stop() {
    if (server_.state() == QProcess::NotRunning)
        return;
    thaw();
    if (const std::vector<pid_t> pids = processes(); !pids.empty())
        ::kill(pids.front(), SIGINT); // fast shutdown: ends the sessions and stops
    if (!server_.waitForFinished(kStopLimitMs)) {
        for (const pid_t pid : processes())
            ::kill(pid, SIGKILL);
        server_.waitForFinished(-1);
    }
}

// The server's processes: the postmaster and its children (each of which is a session of its own,
// so no process group holds them all).
std::vector<pid_t> PrivatePostgres::processes() const {
    // The postmaster's children come from every numeric /proc entry whose parent field equals its
    // pid; grandchildren are not listed. Entries that vanish before they are read are skipped.
    const pid_t postmaster = pid_t(server_.processId());
    if (postmaster <= 0)
        return {}; // not running: nothing to signal (kill(0, …) would reach the test itself)
    std::vector<pid_t> pids{postmaster};
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name may hold spaces, so the fields are read after its ")".
        const QByteArray text = stat.readAll();
        // lastIndexOf because the name may itself hold ")". For "812 (postgres) S 800 …", the text
        // after ") " is "S 800 …", so fields[1] is "800".
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            pids.push_back(pid);
    }
    return pids;
}

// The list is read again after the postmaster stops, catching any child it started in between; the
// postmaster gets SIGSTOP twice, which does nothing more. frozen_ makes a second call do nothing.
void PrivatePostgres::freeze() {
    if (server_.state() == QProcess::Running && !frozen_) {
        // The postmaster first, so that it starts no process the list would miss.
        const std::vector<pid_t> first = processes();
        if (first.empty())
            return;
        ::kill(first.front(), SIGSTOP);
        for (const pid_t pid : processes())
            ::kill(pid, SIGSTOP);
        frozen_ = true;
    }
}

// Does nothing unless freeze() ran; stop() relies on this.
void PrivatePostgres::thaw() {
    if (frozen_) {
        for (const pid_t pid : processes())
            ::kill(pid, SIGCONT);
        frozen_ = false;
    }
}

// An absolute path as host makes libpq use the socket in that folder, whose file name carries the
// port. For folder /tmp/x and port 5433: host='/tmp/x' port=5433 user=kalibr_admin
// dbname='postgres' connect_timeout=30.
QString PrivatePostgres::adminSetting(const QString& database) const {
    return QStringLiteral("host=%1 port=%2 user=kalibr_admin dbname=%3 connect_timeout=30")
        .arg(quotedSetting(dir_.path()))
        .arg(port_)
        .arg(quotedSetting(database));
}

// A port of 0 means the server's own; any other value replaces it.
QString PrivatePostgres::loginSetting(const QString& role, const QString& database, int port) const {
    return QStringLiteral("host=127.0.0.1 port=%1 user=%2 dbname=%3 sslmode=disable gssencmode=disable")
        .arg(port ? port : port_)
        .arg(quotedSetting(role), quotedSetting(database));
}

QString PrivatePostgres::tlsSetting(const QString& role, const QString& database,
                                    const QString& caFile) const {
    // The marker text "(test CA)" selects caFile(); an empty caFile adds no sslrootcert at all.
    const QString ca = caFile == QLatin1String("(test CA)") ? this->caFile() : caFile;
    return QStringLiteral("host=localhost port=%1 user=%2 dbname=%3%4")
        .arg(port_)
        .arg(quotedSetting(role), quotedSetting(database),
             ca.isEmpty() ? QString() : QStringLiteral(" sslrootcert=") + quotedSetting(ca));
}

// Opening and the script share one 120 s deadline. reason may be null; without a problem from the
// connection it reads "no connection".
bool PrivatePostgres::run(const QString& sql, QString* reason, const QString& database) const {
    using namespace records;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    Connection connection = Connection::open(adminSetting(database), deadline);
    if (connection.ok() && connection.runScript(sql.toUtf8(), deadline))
        return true;
    if (reason)
        *reason = connection.problem() ? connection.problem()->detail : QStringLiteral("no connection");
    return false;
}

// Failures give an empty list; value(0) yields an empty string for a row without columns.
QStringList PrivatePostgres::column(const QString& sql, const QString& database) const {
    using namespace records;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    Connection connection = Connection::open(adminSetting(database), deadline);
    QStringList values;
    if (const auto rows = connection.run(sql.toUtf8(), {}, deadline))
        for (const QStringList& row : rows->rows)
            values << row.value(0);
    return values;
}

// The name goes into the SQL unquoted, so it must be a plain identifier; the schema is then made
// through a connection to the new database.
bool PrivatePostgres::makeRecordsDatabase(const QString& database, QString* reason) const {
    if (!run(QStringLiteral("CREATE DATABASE %1").arg(database), reason))
        return false;
    const auto problem =
        records::initialiseSchema(adminSetting(database), records::Clock::now() + std::chrono::seconds(120));
    if (problem && reason)
        *reason = problem->detail;
    return !problem;
}

// Quotes in the password are doubled as SQL wants: it's becomes it''s. The role name goes in
// unquoted.
bool PrivatePostgres::makeStationRole(const QString& role, const QString& password, QString* reason,
                                      bool memberOfStations) const {
    QString escaped = password;
    escaped.replace(u'\'', QStringLiteral("''"));
    return run(
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'%3")
            .arg(role, escaped, memberOfStations ? QStringLiteral(" IN ROLE kalibr_station") : QString()),
        reason);
}

// Writes two lines per login, one for each host, in host:port:database:user:password form with
// wildcards. Mode 0600 because libpq ignores a password file others can read. The path is returned
// even when the file could not be opened.
QString PrivatePostgres::writePassFile(const QList<QPair<QString, QString>>& logins,
                                       const QString& name) const {
    const QString file = path(name);
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const auto& [role, password] : logins)
            for (const char* host : {"127.0.0.1", "localhost"})
                out.write(QStringLiteral("%1:*:*:%2:%3\n").arg(QLatin1String(host), role, password).toUtf8());
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return file;
}

} // namespace kalibr::test
