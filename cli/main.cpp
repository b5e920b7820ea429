// orlix-kalibr: the program's command line. main() only picks the application object the command
// needs, handles the program's own options and runs the command.
#include "cli/command.h"

#include "platform/brokenpipe.h"
#include "platform/fonts.h"
#include "platform/logfile.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

namespace {

using namespace kalibr;

// Where the command stands among the arguments and whether --json was asked, wherever the options
// stand: before the command, after it, or both.
struct Scan {
    qsizetype command = -1; // the first argument that is no option and no option's value
    bool json = false;
};

// Whether the option takes the next argument as its value: --log, or an option of the command (of any
// command while none has been seen yet).
bool takesValue(const QString& option, cli::Command* command) {
    if (option == QLatin1String("--log"))
        return true;
    if (command)
        return command->takesValue(option);
    for (const auto& each : cli::commands())
        if (each->takesValue(option))
            return true;
    return false;
}

Scan scan(const QStringList& arguments) {
    Scan found;
    cli::Command* command = nullptr;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--")) { // what follows is positional only
            if (found.command < 0 && i + 1 < arguments.size())
                found.command = i + 1;
            break;
        }
        if (arg == QLatin1String("--json") || arg == QLatin1String("-json")) {
            found.json = true;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            if (takesValue(arg, command))
                ++i;
        } else if (found.command < 0) {
            found.command = i;
            command = cli::findCommand(arg);
        }
    }
    return found;
}

// "--log" with no file after it, "--log=" with an empty one, or "--log COMMAND" with no command after it
// (the command was taken for the file): the file was forgotten.
bool logWithoutFile(const QStringList& arguments, bool commandFound) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--log="))
            return true;
        if (arguments[i] != QLatin1String("--log"))
            continue;
        if (i + 1 == arguments.size())
            return true;
        const QString& next = arguments[i + 1];
        if (!commandFound && (next == QLatin1String("help") || cli::findCommand(next)))
            return true;
    }
    return false;
}

// The program's run after the application object is made: its own options, then the command.
int run(QStringList arguments, cli::Output& out) {
    const bool commandFound = scan(arguments).command > 0;
    if (logWithoutFile(arguments, commandFound))
        return cli::usageError(QStringLiteral("--log needs a file: --log FILE"));
    if (const auto logFile = platform::logFileArgument(arguments)) {
        QString error;
        if (!platform::startLogFile(*logFile, &error))
            return cli::usageError(QStringLiteral("--log %1: %2").arg(*logFile, error));
        const qsizetype i = arguments.indexOf(QStringLiteral("--log"));
        if (i >= 0)
            arguments.remove(i, 2);
        else
            arguments.removeIf([](const QString& a) { return a.startsWith(QStringLiteral("--log=")); });
    }
    const qsizetype at = scan(arguments).command;
    const QString name = at > 0 ? arguments[at] : QString();

    if (name.isEmpty()) {
        if (arguments.contains(QStringLiteral("--version")) || arguments.contains(QStringLiteral("-v"))) {
            const QString version = QCoreApplication::applicationVersion();
            out.result(QStringLiteral("version"), version, QStringLiteral("orlix-kalibr ") + version);
            return cli::Done;
        }
        if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
            const QString help = cli::programHelpText();
            out.result(QStringLiteral("help"), help, help.chopped(1));
            return cli::Done;
        }
        for (qsizetype i = 1; i < arguments.size(); ++i)
            if (arguments[i] != QLatin1String("--json") && arguments[i] != QLatin1String("-json"))
                return cli::usageError(QStringLiteral("unknown option %1").arg(arguments[i]));
        return cli::usageError(QStringLiteral("a command is needed"));
    }
    if (name == QLatin1String("help")) {
        QString about;
        for (qsizetype i = at + 1; i < arguments.size() && about.isEmpty(); ++i)
            if (!arguments[i].startsWith(u'-'))
                about = arguments[i];
        if (about.isEmpty()) {
            const QString help = cli::programHelpText();
            out.result(QStringLiteral("help"), help, help.chopped(1));
            return cli::Done;
        }
        cli::Command* described = cli::findCommand(about);
        if (!described)
            return cli::usageError(QStringLiteral("no command \"%1\"").arg(about));
        const QString help = described->helpText();
        out.result(QStringLiteral("help"), help, help.chopped(1));
        return cli::Done;
    }
    cli::Command* command = cli::findCommand(name);
    if (!command)
        return cli::usageError(QStringLiteral("no command \"%1\"").arg(name));

    platform::prepareProgramFolder();
    // The command's own arguments, its name first, as its parser expects them; the options that stood
    // before the command count as well.
    QStringList own = arguments.mid(at);
    own.append(arguments.mid(1, at - 1));
    return command->execute(own, out);
}

} // namespace

int main(int argc, char** argv) {
    platform::ignoreBrokenPipe();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Scan found = scan(arguments);
    const cli::Command* command = found.command > 0 ? cli::findCommand(arguments[found.command]) : nullptr;

    // The sticker is drawn with fonts, which need a GUI application: on the offscreen platform, so that
    // no display is ever needed. Every other command does with a core application.
    std::unique_ptr<QCoreApplication> app;
    if (command && command->needsFonts()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        platform::installFonts();
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("orlix-kalibr"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KALIBR_VERSION));

    // One output for the whole run: under --json every outcome, a usage error too, is one JSON object.
    cli::Output out(found.json);
    cli::Output::setProgram(&out);
    const int status = run(QCoreApplication::arguments(), out);
    const int shown = out.finish(status);
    cli::Output::setProgram(nullptr);
    return shown;
}
