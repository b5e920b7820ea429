/*
 * Runs a CUPS scheduler whose every file lives in a temporary folder. start writes cups-files.conf
 * and cupsd.conf, has cupsd check them, starts it in the foreground as a child and polls its local
 * socket until a connection succeeds. Queues, the client setting and job queries all go through
 * that socket, so they need a successful start first. Failures are returned as text in *reason,
 * together with the tail of the scheduler's error log.
 */
#include "privatecups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kalibr::test {
namespace {

// How long the scheduler may take to come up and a job to go through on a loaded machine. These
// are limits for a hang, not expectations: each wait ends as soon as its condition holds.
constexpr int kStartLimitMs = 120 * 1000;
constexpr int kJobLimitMs = 180 * 1000;
// The pause between checks, both in start's socket loop (spent inside waitForFinished) and in
// waitForCompletedJobs.
constexpr int kPollMs = 100;

// A PDF printer on A4 with the margins of a common laser printer, at the resolution put in place of
// DPI. Its filter line makes the spooler turn every job into a printer-ready PDF with pdftopdf and
// hand that to the device.
const char kPpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "WSHOPPDF.PPD"
*Manufacturer: "Workshop"
*Product: "(PDF Printer)"
*ModelName: "Workshop PDF Printer"
*ShortNickName: "Workshop PDF Printer"
*NickName: "Workshop PDF Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: DPIdpi
*Resolution DPIdpi/DPI dpi: "<</HWResolution[DPI DPI]>>setpagedevice"
*CloseUI: *Resolution
)ppd";

// Truncate replaces whatever an earlier write left. Success needs both the open and every byte
// written.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Names the IPP job states for failure messages; any other value reads "unknown".
const char* jobStateName(int state) {
    switch (state) {
    case IPP_JSTATE_PENDING:
        return "pending";
    case IPP_JSTATE_HELD:
        return "held";
    case IPP_JSTATE_PROCESSING:
        return "processing";
    case IPP_JSTATE_STOPPED:
        return "stopped";
    case IPP_JSTATE_CANCELED:
        return "canceled";
    case IPP_JSTATE_ABORTED:
        return "aborted";
    case IPP_JSTATE_COMPLETED:
        return "completed";
    }
    return "unknown";
}

} // namespace

PrivateCups::PrivateCups() = default;

// stop returns at once when cupsd is not running, so a scheduler a test already stopped is not
// stopped twice.
PrivateCups::~PrivateCups() {
    stop();
}

QString PrivateCups::socketPath() const {
    return path(QStringLiteral("cups.sock"));
}

QString PrivateCups::outputFile(const QString& queue) const {
    return path(QStringLiteral("out/%1.pdf").arg(queue));
}

QString PrivateCups::spooledDocument(int jobId) const {
    // The id is zero-padded to five digits, followed by the first document's suffix: job 7 gives
    // spool/d00007-001.
    return path(QStringLiteral("spool/d%1-001").arg(jobId, 5, 10, QLatin1Char('0')));
}

QString PrivateCups::errorLog(int lastLines) const {
    QFile file(path(QStringLiteral("log/error_log")));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no error log was written)");
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() > lastLines)
        lines = lines.mid(lines.size() - lastLines);
    return lines.join(u'\n');
}

bool PrivateCups::start(QString* reason) {
    const QString cupsd = QStandardPaths::findExecutable(
        QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    // Only the two sbin folders are searched, not PATH.
    if (cupsd.isEmpty()) {
        *reason = QStringLiteral("cupsd not found: install the packages of scripts/packages.txt (cups)");
        return false;
    }
    if (!dir_.isValid()) {
        *reason = QStringLiteral("no temporary folder: ") + dir_.errorString();
        return false;
    }
    // These are the folders the configuration below names. The out folder receives the file
    // device's PDFs (outputFile).
    for (const char* sub : {"etc", "spool", "spool/tmp", "cache", "state", "log", "out"})
        QDir(dir_.path()).mkpath(QString::fromLatin1(sub));

    // Run as root the scheduler starts its filters as user and group lp, which must be able to
    // reach the spooled files and the configuration; as any other user everything runs as that user.
    const bool root = ::geteuid() == 0;
    // Opens the folder to group and others for reading and traversal (rwxr-xr-x), so processes
    // running as lp can reach what lies beneath it.
    if (root)
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);

    QByteArray files;
    files += "ServerRoot " + path(QStringLiteral("etc")).toLocal8Bit() + "\n";
    files += "RequestRoot " + path(QStringLiteral("spool")).toLocal8Bit() + "\n";
    files += "TempDir " + path(QStringLiteral("spool/tmp")).toLocal8Bit() + "\n";
    files += "CacheDir " + path(QStringLiteral("cache")).toLocal8Bit() + "\n";
    files += "StateDir " + path(QStringLiteral("state")).toLocal8Bit() + "\n";
    files += "ErrorLog " + path(QStringLiteral("log/error_log")).toLocal8Bit() + "\n";
    files += "AccessLog " + path(QStringLiteral("log/access_log")).toLocal8Bit() + "\n";
    files += "PageLog " + path(QStringLiteral("log/page_log")).toLocal8Bit() + "\n";
    files += "FileDevice Yes\n";
    if (root)
        files += "User lp\nGroup lp\n";

    // The scheduler listens only on the socket file, with no network port. Debug logging with no
    // size limit keeps the detail that errorLog later reports.
    QByteArray conf;
    conf += "Listen " + socketPath().toLocal8Bit() + "\n";
    conf += "LogLevel debug\nMaxLogSize 0\n";
    conf += "Browsing No\nBrowseLocalProtocols none\nWebInterface No\n";
    // Documents stay in the spool once printed: what a queue without a driver was sent can be read there.
    conf += "DefaultAuthType None\nErrorPolicy abort-job\nPreserveJobFiles Yes\n";
    // With no Deny line in either block, every client of the socket may perform every operation,
    // and DefaultAuthType None asks no one for credentials.
    conf += "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    conf += "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    // Appended last, so a test's directives follow all of the above.
    conf += extraConfiguration.toLocal8Bit() + "\n";

    const QString filesConf = path(QStringLiteral("etc/cups-files.conf"));
    const QString cupsdConf = path(QStringLiteral("etc/cupsd.conf"));
    if (!writeFile(filesConf, files) || !writeFile(cupsdConf, conf)) {
        *reason = QStringLiteral("cannot write the scheduler's configuration in ") + dir_.path();
        return false;
    }

    // Started in the foreground without a terminal, cupsd sends what it finds wrong in its
    // configuration to the system log; its check mode says it here instead.
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    // -t only parses the two files and exits, with a non-zero code when it rejects them; the
    // merged channels put its complaints into the reason.
    check.start(cupsd,
                {QStringLiteral("-t"), QStringLiteral("-c"), cupsdConf, QStringLiteral("-s"), filesConf});
    if (!check.waitForFinished(kStartLimitMs) || check.exitStatus() != QProcess::NormalExit ||
        check.exitCode() != 0) {
        *reason = QStringLiteral("cupsd rejects its configuration: %1 %2")
                      .arg(check.errorString(), QString::fromLocal8Bit(check.readAll()));
        return false;
    }

    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // The scheduler ends with this process, even when the test crashes or is killed.
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec. PR_SET_PDEATHSIG sends SIGTERM when the test
    // process dies; the getppid check covers a parent that died before prctl took effect, since no
    // signal would then ever come.
    cupsd_.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    // -f keeps cupsd in the foreground, so it stays this QProcess's child and stop can terminate
    // it.
    cupsd_.start(cupsd,
                 {QStringLiteral("-f"), QStringLiteral("-c"), cupsdConf, QStringLiteral("-s"), filesConf});
    if (!cupsd_.waitForStarted(kStartLimitMs)) {
        *reason = QStringLiteral("cupsd did not start: ") + cupsd_.errorString();
        return false;
    }

    const QByteArray socket = socketPath().toLocal8Bit();
    const QDeadlineTimer deadline(kStartLimitMs);
    // The socket file can appear before the scheduler accepts connections, so only a completed
    // connection counts as ready.
    for (;;) {
        if (QFile::exists(socketPath())) {
            http_t* http = httpConnect2(socket.constData(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1,
                                        5000, nullptr);
            if (http) {
                httpClose(http);
                return true;
            }
        }
        // waitForFinished doubles as the pause between attempts: it returns true only if cupsd
        // exits within those 100 ms. Either way, or when 120 s have passed, the reason says
        // whether the scheduler stopped or just never listened.
        if (cupsd_.state() == QProcess::NotRunning || cupsd_.waitForFinished(kPollMs) ||
            deadline.hasExpired()) {
            *reason = QStringLiteral("cupsd %1 (exit code %2).\nIts output:\n%3\nIts error log:\n%4")
                          .arg(cupsd_.state() == QProcess::NotRunning
                                   ? QStringLiteral("stopped before it listened")
                                   : QStringLiteral("did not listen on its socket within the limit"))
                          .arg(cupsd_.exitCode())
                          .arg(QString::fromLocal8Bit(cupsd_.readAll()), errorLog());
            return false;
        }
    }
}

void PrivateCups::stop() {
    if (cupsd_.state() == QProcess::NotRunning)
        return;
    cupsd_.terminate(); // SIGTERM: cupsd stops its jobs and filters and exits
    // cupsd gets a minute to finish its jobs and filters before it is killed.
    if (!cupsd_.waitForFinished(60 * 1000)) {
        cupsd_.kill();
        cupsd_.waitForFinished(-1);
    }
}

bool PrivateCups::run(const QString& program, const QStringList& arguments, QString* reason) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Starting and finishing share the start limit. On failure the reason carries the command
    // line, its merged output and the error log.
    if (!process.waitForStarted(kStartLimitMs) || !process.waitForFinished(kStartLimitMs) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *reason = QStringLiteral("%1 %2 failed: %3 %4\nError log:\n%5")
                      .arg(program, arguments.join(u' '), process.errorString(),
                           QString::fromLocal8Bit(process.readAll()), errorLog());
        return false;
    }
    return true;
}

bool PrivateCups::addPdfQueue(const QString& name, int dpi, QString* reason) {
    const QString ppd = path(QStringLiteral("%1.ppd").arg(name));
    // Every "DPI" in the template becomes the number: with 300, the default resolution reads
    // 300dpi and the resolution option sets HWResolution[300 300].
    if (!writeFile(ppd, QByteArray(kPpd).replace("DPI", QByteArray::number(dpi)))) {
        *reason = QStringLiteral("cannot write ") + ppd;
        return false;
    }
    // -E enables the queue and lets it accept jobs; -v sends its output to the queue's file in
    // out; -P gives it the PPD just written.
    if (!run(QStringLiteral("lpadmin"),
             {QStringLiteral("-h"), socketPath(), QStringLiteral("-p"), name, QStringLiteral("-E"),
              QStringLiteral("-v"), QStringLiteral("file://") + outputFile(name), QStringLiteral("-P"), ppd},
             reason))
        return false;
    // A queue is recorded only after lpadmin succeeded.
    queues_ << name;
    return true;
}

bool PrivateCups::addRawQueue(const QString& name, QString* reason) {
    // No -P: the queue has no PPD and so no driver.
    if (!run(QStringLiteral("lpadmin"),
             {QStringLiteral("-h"), socketPath(), QStringLiteral("-p"), name, QStringLiteral("-E"),
              QStringLiteral("-v"), QStringLiteral("file://") + outputFile(name)},
             reason))
        return false;
    queues_ << name;
    return true;
}

void PrivateCups::useFromThisProcess() const {
    // The environment variable serves whatever reads CUPS_SERVER from now on; cupsSetServer sets
    // the server in this process's CUPS library directly, in case it has already read its setting.
    qputenv("CUPS_SERVER", socketPath().toLocal8Bit());
    cupsSetServer(socketPath().toLocal8Bit().constData());
}

std::vector<PrivateCups::Job> PrivateCups::jobs(const QString& queue) const {
    std::vector<Job> result;
    // Each call opens its own connection with a 30 s timeout. When it cannot connect, the list is
    // empty, just as for a queue without jobs.
    http_t* http = httpConnect2(socketPath().toLocal8Bit().constData(), 0, nullptr, AF_LOCAL,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (!http)
        return result;
    cups_job_t* list = nullptr;
    // A 0 here asks for every user's jobs, and CUPS_WHICHJOBS_ALL includes finished ones, which
    // are exactly the jobs waited for.
    const int count = cupsGetJobs2(http, &list, queue.toLocal8Bit().constData(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i)
        result.push_back({list[i].id, int(list[i].state)});
    cupsFreeJobs(count, list);
    httpClose(http);
    return result;
}

bool PrivateCups::waitForCompletedJobs(const QString& queue, int count, QString* reason) const {
    const QDeadlineTimer deadline(kJobLimitMs);
    std::vector<Job> list;
    for (;;) {
        list = jobs(queue);
        // Settled means exactly count jobs, each at stopped or beyond (stopped, canceled, aborted
        // or completed). A list with more jobs than count never settles, so the wait runs to its
        // 180 s limit.
        bool settled = int(list.size()) == count;
        for (const Job& job : list)
            settled = settled && job.state >= IPP_JSTATE_STOPPED;
        if (settled || deadline.hasExpired())
            break;
        QThread::msleep(kPollMs);
    }
    // Settling is not success. One aborted job ends the wait but fails here, reported as "
    // 1:aborted".
    bool completed = int(list.size()) == count;
    QString states;
    for (const Job& job : list) {
        completed = completed && job.state == IPP_JSTATE_COMPLETED;
        states += QStringLiteral(" %1:%2").arg(job.id).arg(QString::fromLatin1(jobStateName(job.state)));
    }
    if (!completed)
        *reason =
            QStringLiteral("expected %1 completed job(s) on %2, found%3%4\nError log:\n%5")
                .arg(count)
                .arg(queue, states.isEmpty() ? QStringLiteral(" none") : states,
                     deadline.hasExpired() ? QStringLiteral(" (the wait ran out)") : QString(), errorLog());
    return completed;
}

} // namespace kalibr::test
