// search [--port PORT]: finds the tachograph and reads its identity, as "Найти" does.
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/tachograph.h"

#include "device/search.h"
#include "device/session.h"
#include "platform/programfolder.h"

#include <QJsonValue>

namespace kalibr::cli {

namespace {

class SearchCommand : public Command {
public:
    SearchCommand() {
        name = QStringLiteral("search");
        description = QStringLiteral("Finds the tachograph and reads its identity, as \"Найти\".");
        details =
            QStringLiteral("With --port only that port is probed. A search that found the tachograph is "
                           "journalled.\nJSON keys: port, device, tachograph_number, tachograph_number_fbu, "
                           "skzi_block_number, skzi_list_number.");
    }

protected:
    void addOptions(QCommandLineParser& parser) override { parser.addOption(portOption()); }

    int run(const QCommandLineParser& parser, const QStringList&, Output& out) override {
        catchInterrupts();
        Tachograph tachograph;
        int status = Done;
        if (parser.isSet(portOption())) {
            status = probeGivenPort(parser, out, tachograph);
        } else {
            status = findTachograph(parser, out, tachograph);
        }
        if (status != Done)
            return status;
        show(out, tachograph);
        return Done;
    }

private:
    // The one port of --port is probed as the search probes each port, then read.
    static int probeGivenPort(const QCommandLineParser& parser, Output& out, Tachograph& tachograph) {
        const auto index = parsePort(parser.value(portOption()));
        if (!index)
            return usageError(index.error());
        tachograph.portIndex = *index;
        device::SearchResult search;
        device::ExchangeResult probe = device::probe(*index);
        if (!probe.port.opened()) {
            out.message(device::portOpenErrorMessage(probe.port, device::AbsentPort::Named));
            return unlessInterrupted(NoTachograph);
        }
        const bool found = probe.passed;
        search.probes.push_back(std::move(probe));
        if (!found) {
            out.message(device::deviceNotFoundMessage(search));
            return unlessInterrupted(NoTachograph);
        }
        if (interrupted())
            return Interrupted;
        search.foundIndex = *index;
        out.message(device::deviceFoundText());
        const int identity = readIdentity(out, tachograph);
        keepRecord(out, journal::searchRecord(search, tachograph.identityRead, tachograph.identity));
        return unlessInterrupted(identity);
    }

    static void show(Output& out, const Tachograph& t) {
        const device::TDeviceIdentity& id = *t.read;
        const QString device = QString::fromStdString(platform::portDevicePath(t.portIndex + 1));
        const std::optional<QString> listNumber = device::SkziListNumber(t.identity.skziBlockNumber);
        out.result(QStringLiteral("port"), portName(t.portIndex),
                   QStringLiteral("port: ") + portName(t.portIndex));
        out.result(QStringLiteral("device"), device, QStringLiteral("device: ") + device);
        out.result(QStringLiteral("tachograph_number"), id.tachographNumber,
                   QStringLiteral("tachograph_number: ") + id.tachographNumber);
        out.result(QStringLiteral("tachograph_number_fbu"), id.fbuText,
                   QStringLiteral("tachograph_number_fbu: ") + id.fbuText);
        out.result(QStringLiteral("skzi_block_number"), t.identity.skziBlockNumber,
                   QStringLiteral("skzi_block_number: ") + t.identity.skziBlockNumber);
        out.result(QStringLiteral("skzi_list_number"),
                   listNumber ? QJsonValue(listNumber->toInt()) : QJsonValue(QJsonValue::Null),
                   QStringLiteral("skzi_list_number: ") + listNumber.value_or(QString()));
    }
};

} // namespace

std::unique_ptr<Command> makeSearchCommand() {
    return std::make_unique<SearchCommand>();
}

} // namespace kalibr::cli
