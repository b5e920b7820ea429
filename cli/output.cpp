/*
 * Collects everything a command reports and shows it as text or as one JSON object. message() and
 * usage() write to standard error, line() writes to standard output, and set()/result() fill the
 * object, which finish() prints under --json with the messages and exit status. A progress line on
 * a terminal is erased before anything else is written. exitStatus and show() turn an operation's
 * Outcome into the program's exit codes.
 */
#include "output.h"

#include "operations/sharing.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace kalibr::cli {

namespace {

// Set by setProgram for the length of the run and reset to null after finish(). program() returns
// null outside that span.
Output* programOutput = nullptr;

void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    // Each write is flushed at once, so standard error and standard output appear in the order
    // they were written.
    std::fflush(stream);
}

} // namespace

QString exitStatusHelp() {
    return QStringLiteral(
        "Exit status:\n"
        "  0    done\n"
        "  1    wrong usage, or a JOB that cannot be read\n"
        "  2    refused by the checks before any port was opened\n"
        "  3    no tachograph found, or the port could not be opened\n"
        "  4    the tachograph refused or did not answer\n"
        "  5    the output (file, office, printer) could not be made\n"
        "  6    the device work was done, but its record or kept job could not be kept\n"
        "  7    journal --verify: the journal's chain breaks (a row changed, put in or taken\n"
        "       out by hand, a file out of its place)\n"
        "  130  stopped by Ctrl+C (SIGINT) before the work was done; 143 SIGTERM, 129 "
        "SIGHUP\n");
}

// Stopped is the only case whose value depends on the outcome: StoppedBySignal plus the signal, or
// SIGINT when none was recorded.
int exitStatus(const operations::Outcome& outcome) {
    using operations::Status;
    switch (outcome.status) {
    case Status::Done:
        return Done;
    case Status::Refused:
        return Refused;
    case Status::NoTachograph:
        return NoTachograph;
    case Status::DeviceFailed:
        return DeviceFailed;
    case Status::OutputFailed:
        return OutputFailed;
    case Status::NotKept:
        return NotKept;
    case Status::Stopped:
        return StoppedBySignal + (outcome.stopSignal > 0 ? outcome.stopSignal : SIGINT);
    }
    // Reached only for a status value outside the listed enumerators, which is then reported as an
    // output failure.
    return OutputFailed;
}

void Output::clearProgress() {
    if (progressShown_)
        write(stderr, QStringLiteral("\r\033[K"));
    progressShown_ = false;
}

void Output::message(const QString& text) {
    clearProgress();
    messages_ << text;
    // Each message is kept for the JSON "messages" array and written to standard error in both
    // modes.
    write(stderr, text + u'\n');
}

void Output::messages(const QStringList& texts) {
    for (const QString& text : texts)
        message(text);
}

void Output::progress(const QString& text) {
    // Progress is never written to a redirected standard error, so logs get no carriage-return
    // text.
    if (!isatty(STDERR_FILENO))
        return;
    write(stderr, QStringLiteral("\r\033[K") + text);
    progressShown_ = true;
}

void Output::result(const QString& key, const QJsonValue& value, const QString& text) {
    object_.insert(key, value);
    if (!json_)
        line(text);
}

void Output::set(const QString& key, const QJsonValue& value) {
    object_.insert(key, value);
}

void Output::line(const QString& text) {
    // Under --json standard output carries only the one object finish() writes.
    if (json_)
        return;
    clearProgress();
    write(stdout, text + u'\n');
}

int Output::show(const operations::Outcome& outcome) {
    for (const operations::Message& message : outcome.messages) {
        // Result messages go to standard output but are still added to messages_, so the JSON
        // lists everything the technician saw.
        if (message.result) {
            messages_ << message.text; // the JSON object's messages are all the technician is told
            line(message.text);
        } else {
            this->message(message.text);
        }
    }
    if (!outcome.records.empty()) {
        // The journal key reads kept true unless a record failed to be appended. Then it names the
        // first failed record's file and reason.
        QJsonObject journal{{QStringLiteral("kept"), true}};
        for (const operations::KeptRecord& kept : outcome.records) {
            if (kept.appended)
                continue;
            journal = {{QStringLiteral("kept"), false},
                       {QStringLiteral("file"), kept.appended.path()},
                       {QStringLiteral("reason"), kept.appended.reason()}};
            break;
        }
        set(QStringLiteral("journal"), journal);
    }
    if (outcome.keptJob) {
        const operations::KeptJob& job = *outcome.keptJob;
        set(QStringLiteral("kept_job"),
            job.kept()
                ? QJsonObject{{QStringLiteral("kept"), true}, {QStringLiteral("file"), job.path}}
                : QJsonObject{{QStringLiteral("kept"), false}, {QStringLiteral("reason"), job.problem}});
    }
    // With a shared database named, the records wait a bounded time to be sent; the status stays.
    if (const auto queued = operations::awaitShared(outcome))
        message(*queued);
    return exitStatus(outcome);
}

int Output::usage(const QString& reason) {
    clearProgress();
    const QString program = QCoreApplication::applicationName();
    const QString line = QStringLiteral("%1: %2").arg(program, reason);
    messages_ << line;
    write(stderr, line + QStringLiteral("\nSee \"%1 --help\".\n").arg(program));
    // Always ends with WrongUsage, so callers can return it directly, as usageError is used
    // throughout.
    return WrongUsage;
}

Output* Output::program() {
    return programOutput;
}

void Output::setProgram(Output* output) {
    programOutput = output;
}

int Output::finish(int status) {
    clearProgress();
    if (json_) {
        // A copy of the object is taken, so messages and exit_status are added only to what is
        // printed. Calling finish twice under --json would print the object twice.
        QJsonObject object = object_;
        object.insert(QStringLiteral("messages"), QJsonArray::fromStringList(messages_));
        object.insert(QStringLiteral("exit_status"), status);
        write(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n');
    }
    return status;
}

} // namespace kalibr::cli
