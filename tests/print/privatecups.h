#pragma once
// A CUPS scheduler of the test's own: its configuration, spool, logs and socket in a temporary
// folder, nothing shared with the machine's spooler. It runs as long as the object lives and dies
// with the test process even when that crashes (parent-death signal), so no daemon is left behind.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace kalibr::test {

class PrivateCups {
public:
    struct Job {
        int id = 0;
        int state = 0; // ipp_jstate_t
    };

    PrivateCups();
    ~PrivateCups(); // stops the scheduler, whatever happened before

    // Writes the configuration, starts cupsd and waits until it answers on its socket. On failure
    // reason says why, with the scheduler's own output and the end of its error log.
    bool start(QString* reason);
    void stop();

    // A queue that writes each job as a PDF file to outputFile(name): the job's PDF goes through the
    // spooler's pdftopdf filter, as on a workshop's PDF or PostScript printer whose driver gives dpi
    // as its default resolution.
    bool addPdfQueue(const QString& name, int dpi, QString* reason);
    // A queue without a driver, for which the scheduler reports no resolution. Its jobs complete
    // without reaching the device (the scheduler writes a file device only through a filter); each
    // job's document is read in the spool instead.
    bool addRawQueue(const QString& name, QString* reason);
    QString spooledDocument(int jobId) const; // the job's document as the scheduler holds it
    QString outputFile(const QString& queue) const;
    QStringList queues() const { return queues_; } // the queues added, in order

    // Points this process's CUPS client (and so Qt's printer support) at the scheduler.
    void useFromThisProcess() const;

    std::vector<Job> jobs(const QString& queue) const;
    // Polls until the queue has count jobs and none is pending, held or processing; false (with
    // the jobs' states and the error log) when a job did not complete or the wait ran out.
    bool waitForCompletedJobs(const QString& queue, int count, QString* reason) const;

    QString socketPath() const;
    QString errorLog(int lastLines = 60) const;

    // Added to cupsd.conf as written; lets a test give the scheduler a configuration it rejects.
    QString extraConfiguration;

private:
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    bool run(const QString& program, const QStringList& arguments, QString* reason) const;

    QTemporaryDir dir_;
    QProcess cupsd_;
    QStringList queues_;
};

} // namespace kalibr::test
