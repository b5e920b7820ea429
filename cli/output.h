#pragma once
// What a command says and produces: messages to standard error, one a line; results to standard
// output, as text or, with --json, as one JSON object printed when the command ends.

#include "operations/outcome.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace kalibr::cli {

// The program's exit statuses; --help and the manual page list them.
enum ExitStatus : int {
    Done = 0,
    WrongUsage = 1,   // wrong usage, or a JOB that cannot be read
    Refused = 2,      // refused by the checks before any port was opened
    NoTachograph = 3, // no tachograph found, or the port could not be opened
    DeviceFailed = 4, // the tachograph refused or did not answer
    OutputFailed = 5, // the output (file, office, printer) could not be made
    NotKept = 6,      // the device work was done, but its record or kept job could not be kept
    ChainBroken = 7,  // journal --verify: the journal's chain breaks at a row changed, put in or taken out
    // 128 + N: a signal N (SIGINT 130, SIGTERM 143, SIGHUP 129) stopped the work before it was done
    StoppedBySignal = 128,
};

// The exit status of an operation's outcome.
int exitStatus(const operations::Outcome& outcome);

// The lines of --help that explain the exit statuses.
QString exitStatusHelp();

class Output {
public:
    explicit Output(bool json) : json_(json) {}

    bool json() const { return json_; }

    // A message for the technician on standard error. A message of several lines keeps them.
    void message(const QString& text);
    void messages(const QStringList& texts);
    // A progress line on a terminal: rewritten in place, cleared by the next message or the end.
    void progress(const QString& text);

    // A result: a line of standard output in text form, the value of key in the JSON object.
    void result(const QString& key, const QJsonValue& value, const QString& text);
    // Only into the JSON object (text form already said it otherwise, or has no use for it).
    void set(const QString& key, const QJsonValue& value);
    // Only a line of standard output in text form.
    void line(const QString& text);

    // An operation's outcome: its messages in order (its result on standard output, the others on
    // standard error), what was kept under "journal" and "kept_job", and its exit status, returned.
    int show(const operations::Outcome& outcome);

    // A usage error: the reason and where to read more on standard error; the reason is also the
    // JSON object's message. Returns WrongUsage.
    int usage(const QString& reason);

    // Prints the JSON object (with "messages", all the technician was told, the operation's result
    // among them, and "exit_status", both always there); does nothing in text form. Returns status for
    // convenience.
    int finish(int status);

    // The one Output of the program's run, which usageError() speaks through; none before main() has
    // made it (usageError() then writes to standard error only).
    static Output* program();
    static void setProgram(Output* output);

private:
    void clearProgress();

    bool json_;
    bool progressShown_ = false;
    QJsonObject object_;
    QStringList messages_;
};

} // namespace kalibr::cli
