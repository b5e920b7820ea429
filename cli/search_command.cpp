// search [--port PORT]: finds the tachograph and reads its identity, as "Найти" does.
#include "cli/commands.h"
#include "cli/tachograph.h"

#include "operations/deviceoperations.h"
#include "platform/stop.h"

#include <QJsonValue>

namespace kalibr::cli {

namespace {

// Searches, shows the operation's outcome, then writes the identity fields as results only when
// the outcome has an identity.
class SearchCommand : public Command {
public:
    SearchCommand() {
        name = QStringLiteral("search");
        description = QStringLiteral("Finds the tachograph and reads its identity, as \"Найти\".");
        details =
            QStringLiteral("With --port only that port is probed. A search that found the tachograph is "
                           "journalled.\nJSON keys: port, device, tachograph_number, tachograph_number_fbu, "
                           "skzi_block_number, skzi_list_number, journal.");
        stopsInOrder = true;
    }

protected:
    void addOptions(QCommandLineParser& parser) override { parser.addOption(portOption()); }

    int run(const QCommandLineParser& parser, const QStringList&, Output& out) override {
        const auto port = portOf(parser);
        if (!port)
            return usageError(port.error());
        // The port from --port goes first in the options. Stops and progress come from the
        // program's stop token and searchProgress.
        const operations::Outcome outcome = operations::search(
            {*port, {}, device::AbsentPort::Named}, platform::programStopToken(), searchProgress(out));
        // show() comes first, so the outcome's messages and what it kept precede the identity. Its
        // return value is the exit status, which showing the identity does not change.
        const int status = out.show(outcome);
        if (outcome.identity)
            showIdentity(out, outcome);
        return status;
    }

private:
    static void showIdentity(Output& out, const operations::Outcome& outcome) {
        // This expects foundPort to be set whenever identity is: both are dereferenced without a
        // check.
        const device::TDeviceIdentity& id = *outcome.identity;
        const QString port = portName(*outcome.foundPort);
        const QString skziBlock = device::skziNumberText(id);
        const std::optional<QString>& listNumber = outcome.skziListNumber;
        out.result(QStringLiteral("port"), port, QStringLiteral("port: ") + port);
        out.result(QStringLiteral("device"), outcome.devicePath,
                   QStringLiteral("device: ") + outcome.devicePath);
        out.result(QStringLiteral("tachograph_number"), id.tachographNumber,
                   QStringLiteral("tachograph_number: ") + id.tachographNumber);
        out.result(QStringLiteral("tachograph_number_fbu"), id.fbuText,
                   QStringLiteral("tachograph_number_fbu: ") + id.fbuText);
        out.result(QStringLiteral("skzi_block_number"), skziBlock,
                   QStringLiteral("skzi_block_number: ") + skziBlock);
        // The list number is a JSON number when present and null otherwise. In the text form,
        // nothing follows the colon when it is absent.
        out.result(QStringLiteral("skzi_list_number"),
                   listNumber ? QJsonValue(listNumber->toInt()) : QJsonValue(QJsonValue::Null),
                   QStringLiteral("skzi_list_number: ") + listNumber.value_or(QString()));
    }
};

} // namespace

// Hands the caller a new, separate command object on each call.
std::unique_ptr<Command> makeSearchCommand() {
    return std::make_unique<SearchCommand>();
}

} // namespace kalibr::cli
