// orlix-kalibr: the program's command line. main() only picks the application object the command
// needs, handles the program's own options and runs the command.
#include "cli/command.h"

#include "platform/brokenpipe.h"
#include "platform/fonts.h"
#include "platform/logfile.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

void print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

// The command's name: the first argument that is no option (and no --log's value).
int commandPosition(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--log") {
            ++i;
            continue;
        }
        if (!arg.startsWith('-'))
            return i;
    }
    return -1;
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
        if (!commandFound && (next == QLatin1String("help") || kalibr::cli::findCommand(next)))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kalibr;
    platform::ignoreBrokenPipe();
    const int at = commandPosition(argc, argv);
    const QString name = at > 0 ? QString::fromLocal8Bit(argv[at]) : QString();

    // The sticker is drawn with fonts, which need a GUI application: on the offscreen platform, so that
    // no display is ever needed. Every other command does with a core application.
    std::unique_ptr<QCoreApplication> app;
    const cli::Command* command = cli::findCommand(name);
    if (command && command->needsFonts()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        platform::installFonts();
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("orlix-kalibr"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KALIBR_VERSION));

    QStringList arguments = QCoreApplication::arguments();
    if (logWithoutFile(arguments, at > 0))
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

    if (name.isEmpty()) {
        if (arguments.contains(QStringLiteral("--version")) || arguments.contains(QStringLiteral("-v"))) {
            print(QStringLiteral("orlix-kalibr %1\n").arg(QCoreApplication::applicationVersion()));
            return cli::Done;
        }
        if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
            print(cli::programHelpText());
            return cli::Done;
        }
        return cli::usageError(arguments.size() > 1 ? QStringLiteral("unknown option %1").arg(arguments[1])
                                                    : QStringLiteral("a command is needed"));
    }
    if (name == QLatin1String("help")) {
        const QString about = at + 1 < argc ? QString::fromLocal8Bit(argv[at + 1]) : QString();
        if (about.isEmpty()) {
            print(cli::programHelpText());
            return cli::Done;
        }
        cli::Command* described = cli::findCommand(about);
        if (!described)
            return cli::usageError(QStringLiteral("no command \"%1\"").arg(about));
        print(described->helpText());
        return cli::Done;
    }
    if (!command)
        return cli::usageError(QStringLiteral("no command \"%1\"").arg(name));

    platform::prepareProgramFolder();
    // The command's own arguments, its name first, as its parser expects them.
    const qsizetype first = arguments.indexOf(name);
    QStringList own = arguments.mid(first);
    own.append(arguments.mid(1, first - 1)); // options before the command (--json) count too
    return cli::findCommand(name)->execute(own);
}
