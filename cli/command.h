#pragma once
// One command of orlix-kalibr: its name, what it does, its arguments and options, and how it runs.
// Each command is a small class of its own (commands.h); main() only picks one and runs it.

#include "cli/output.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kalibr::cli {

class Command {
public:
    virtual ~Command() = default;

    QString name;
    QString description;         // one line for the list of commands
    QString positionalSyntax;    // e.g. "JOB", shown in the usage line
    QString details;             // more lines for its own help, or empty
    int positionalCount = 0;     // how many positional arguments it takes
    bool morePositional = false; // whether it takes more than positionalCount too
    // A signal (Ctrl+C, SIGTERM, SIGHUP) lets the work under way finish and what it gives be kept, and
    // then stops the command with 128 + the signal's number unless its work was done. Without it, a
    // signal ends the command at once, as it ends any program.
    bool stopsInOrder = false;

    // The drawing of the sticker needs fonts, so a QGuiApplication on the offscreen platform.
    virtual bool needsFonts() const { return false; }

    // Parses the command's arguments (arguments[0] is the command's name) and runs it, saying what it
    // does through out; returns the exit status (out.finish() is the caller's).
    int execute(const QStringList& arguments, Output& out);

    // Whether the option (as written: "--port", "-port") is one of this command's and takes a value,
    // so that the argument after it is that value wherever the option stands.
    bool takesValue(const QString& option);

    // The command's help: usage line, description, options, exit statuses.
    QString helpText();

protected:
    virtual void addOptions(QCommandLineParser& parser) = 0;
    virtual int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) = 0;

private:
    void setUp(QCommandLineParser& parser);
};

// Every command, in the order --help lists them.
const std::vector<std::unique_ptr<Command>>& commands();
Command* findCommand(const QString& name);

// The program's own --help: usage, the commands, the global options and the exit statuses.
QString programHelpText();

// A usage error: the reason and where to read more on standard error, and the reason in the JSON
// object under --json. Returns WrongUsage.
int usageError(const QString& reason);

} // namespace kalibr::cli
