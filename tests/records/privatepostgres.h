#pragma once
// A PostgreSQL server of the test's own, from Debian's postgresql package: its cluster, socket and log
// in a temporary folder, listening on 127.0.0.1 on a free port, nothing shared with the machine's
// server. PostgreSQL refuses to run as root, so when the tests run as root (as CI does) the server runs
// as the "postgres" or the "nobody" account. It runs as long as the object lives and dies with the
// test process even when that crashes (parent-death signal), and the tests can freeze all its
// processes (SIGSTOP) and thaw them.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <vector>

namespace kalibr::test {

class PrivatePostgres {
public:
    PrivatePostgres();
    ~PrivatePostgres(); // stops the server, whatever happened before

    // Makes the cluster (superuser "kalibr_admin", trusted on the socket only; every TCP login needs
    // its password) and starts the server; on failure reason says why, with the server's log. After a
    // stop() it starts the same cluster again on the same port.
    bool start(QString* reason);
    void stop();

    // Called before the first start(): the server takes TLS as a workshop sets it up. A certificate
    // authority of the test's own is made with openssl, and with it the server's certificate for
    // "localhost"; ssl=on, and pg_hba.conf has "hostssl … scram-sha-256" on the loopback. Plain TCP
    // logins stay allowed ("hostnossl"), for the tests that read the protocol and for a workshop's own
    // sslmode=disable. A second authority, which signed nothing of the server's, stands for a wrong one.
    void useTls() { tls_ = true; }
    QString caFile() const { return path(QStringLiteral("tls/ca.crt")); }
    QString otherCaFile() const { return path(QStringLiteral("tls/other-ca.crt")); }

    // Stops and resumes every process of the server at once.
    void freeze();
    void thaw();

    int port() const { return port_; }
    pid_t serverPid() const;

    // The superuser's connection over the socket, to a database.
    QString adminSetting(const QString& database = QStringLiteral("postgres")) const;
    // A login over TCP as a role, with sslmode and gssencmode off (the tests read the protocol).
    QString loginSetting(const QString& role, const QString& database, int port = 0) const;
    // A login over TCP to "localhost" as a workshop's station has it: no sslmode (the program's own
    // default), the test's authority as sslrootcert unless caFile is given ("" for none).
    QString tlsSetting(const QString& role, const QString& database,
                       const QString& caFile = QStringLiteral("(test CA)")) const;

    // Runs SQL as the superuser; false with the server's words in reason.
    bool run(const QString& sql, QString* reason, const QString& database = QStringLiteral("postgres")) const;
    // The first column of every row of a query run as the superuser; empty on failure.
    QStringList column(const QString& sql, const QString& database) const;

    // A database with the records' schema made by the program's own script, and a login role of
    // kalibr_station with the given password.
    bool makeRecordsDatabase(const QString& database, QString* reason) const;
    bool makeStationRole(const QString& role, const QString& password, QString* reason,
                         bool memberOfStations = true) const;

    // A password file of the given logins (role and password) for PGPASSFILE, for 127.0.0.1 and
    // localhost.
    QString writePassFile(const QList<QPair<QString, QString>>& logins, const QString& name) const;

    QString log(int lastLines = 60) const;
    QString folder() const { return dir_.path(); }

private:
    std::vector<pid_t> processes() const;
    bool makeCertificates(QString* reason) const;
    QString path(const QString& relative) const { return dir_.filePath(relative); }

    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool frozen_ = false;
    bool tls_ = false;
};

} // namespace kalibr::test
