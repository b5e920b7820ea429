/*
 * Holds what every command shares: each Command builds a fresh QCommandLineParser through setUp,
 * so help text, the probing of value options and real parsing all see the same options. execute
 * parses, answers --help, checks the positional count, holds a QuitOnSignals during run when the
 * command asks for it, and then calls the command's run. commands() owns every command for the
 * program's life, findCommand looks one up by name, and programHelpText lists them. Usage errors
 * go through the program's Output when one exists, otherwise straight to standard error.
 */
#include "command.h"

#include "cli/commands.h"
#include "platform/quitonsignals.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace kalibr::cli {

namespace {

// Writes the UTF-8 bytes as they are with fwrite, with no locale conversion and no newline added.
void printTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

const QCommandLineOption& jsonOption() {
    static const QCommandLineOption option(QStringLiteral("json"),
                                           QStringLiteral("Standard output is one JSON object (UTF-8)."));
    return option;
}

const QCommandLineOption& helpOption() {
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("Shows this help."));
    return option;
}

} // namespace

void Command::setUp(QCommandLineParser& parser) {
    // With ParseAsLongOptions "-port" is read as "--port", so single-dash words are never split
    // into one-letter flags; help and --json come before the command's own options in every
    // parser.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    parser.addOption(jsonOption());
    addOptions(parser);
}

QString Command::helpText() {
    QCommandLineParser parser;
    setUp(parser);
    parser.setApplicationDescription(description + (details.isEmpty() ? QString() : u'\n' + details));
    // Qt's usage line names the program as it was called, without the command: ours replaces it.
    QString text = parser.helpText();
    text = text.mid(text.indexOf(u'\n') + 1);
    const QString usage = QStringLiteral("Usage: %1 %2 [options]%3\n")
                              .arg(QCoreApplication::applicationName(), name,
                                   positionalSyntax.isEmpty() ? QString() : u' ' + positionalSyntax);
    return usage + text + u'\n' + exitStatusHelp();
}

bool Command::takesValue(const QString& option) {
    if (!option.startsWith(u'-') || option.contains(u'='))
        return false;
    QCommandLineParser parser;
    setUp(parser);
    // A value option takes the next argument as its value; a flag leaves it positional.
    static const QString probe = QStringLiteral("\x01");
    const QString bare = option.mid(option.startsWith(QLatin1String("--")) ? 2 : 1);
    return parser.parse({name, option, probe}) && parser.value(bare) == probe;
}

int Command::execute(const QStringList& arguments, Output& out) {
    QCommandLineParser parser;
    setUp(parser);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption())) {
        const QString text = helpText();
        out.result(QStringLiteral("help"), text, text.chopped(1));
        return Done;
    }
    const QStringList positional = parser.positionalArguments();
    // With positionalCount 1, as for certificate: no argument gives "missing JOB..."; a second
    // argument is refused, naming it, unless morePositional is set.
    if (positional.size() < positionalCount || (positional.size() > positionalCount && !morePositional))
        return usageError(positional.size() < positionalCount
                              ? QStringLiteral("%1: missing %2").arg(name, positionalSyntax)
                              : QStringLiteral("%1: unexpected argument \"%2\"")
                                    .arg(name, positional.value(positionalCount)));
    // The same facility as the window's: the signal asks the program to stop, and every wait of the
    // operation looks at that.
    std::optional<platform::QuitOnSignals> stopOnSignals;
    // The optional is filled only for commands with stopsInOrder and is destroyed when execute
    // returns, so the signal handling lasts exactly through run.
    if (stopsInOrder)
        stopOnSignals.emplace();
    return run(parser, positional, out);
}

const std::vector<std::unique_ptr<Command>>& commands() {
    // The lambda runs once, on the first call; the commands it makes live until the program ends,
    // and their order is the order the program's help lists them in.
    static const std::vector<std::unique_ptr<Command>> list = [] {
        std::vector<std::unique_ptr<Command>> made;
        made.push_back(makeSearchCommand());
        made.push_back(makeWriteCalibrationCommand());
        made.push_back(makeReadGsmCommand());
        made.push_back(makeWriteGsmCommand());
        made.push_back(makeStickerCommand());
        made.push_back(makeCertificateCommand());
        made.push_back(makeJournalCommand());
        made.push_back(makeDueCommand());
        made.push_back(makeLettersCommand());
        made.push_back(makeRecordsCommand());
        made.push_back(makeAuditCommand());
        made.push_back(makePortsCommand());
        return made;
    }();
    return list;
}

// Linear search by exact name; the first match wins and an unknown name gives nullptr.
Command* findCommand(const QString& name) {
    for (const auto& command : commands())
        if (command->name == name)
            return command.get();
    return nullptr;
}

QString programHelpText() {
    const QString program = QCoreApplication::applicationName();
    QString text =
        QStringLiteral("Usage: %1 [OPTIONS] COMMAND [ARGUMENTS] [OPTIONS]\n"
                       "       %1 help COMMAND\n\n"
                       "The ВЕЛМОР ORLIX tachograph tool on the command line: the device commands, the "
                       "sticker, the certificate\nand the workshop journal, with no window. JOB is a "
                       "settings file of 51 lines, as \"Сохранить\" writes it.\n\n"
                       "Commands:\n")
            .arg(program);
    for (const auto& command : commands()) {
        const QString head =
            command->name +
            (command->positionalSyntax.isEmpty() ? QString() : u' ' + command->positionalSyntax);
        // leftJustified(22) pads each head to 22 characters so the descriptions line up; a longer
        // head is not cut and pushes its description to the right.
        text += QStringLiteral("  %1  %2\n").arg(head.leftJustified(22), command->description);
    }
    text += QStringLiteral("  %1  %2\n")
                .arg(QStringLiteral("help COMMAND").leftJustified(22),
                     QStringLiteral("Shows the command's arguments and options."));
    text += QStringLiteral(
        "\nOptions:\n"
        "  -h, --help     Shows this help.\n"
        "  -v, --version  Shows the version.\n"
        "  --log FILE     Appends the serial port's and the exchanges' diagnostics to FILE.\n"
        "  --json         Standard output is one JSON object, whatever the outcome, usage errors\n"
        "                 included; its keys are in each command's help.\n"
        "\nOptions may stand before or after the command. Messages go to standard error, one a\n"
        "line; results to standard output. Usage messages and help are in English; the\n"
        "device's and the job's messages are in Russian, as the window says them.\n\n");
    return text + exitStatusHelp();
}

int usageError(const QString& reason) {
    // When the program's Output exists the reason goes through it, and so into the JSON object
    // under --json; before it exists the message is printed straight to standard error.
    if (Output* out = Output::program())
        return out->usage(reason);
    printTo(stderr,
            QStringLiteral("%1: %2\nSee \"%1 --help\".\n").arg(QCoreApplication::applicationName(), reason));
    return WrongUsage;
}

} // namespace kalibr::cli
