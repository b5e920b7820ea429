// ports: COM1 to COM42 as "Найти" sees them, which of them are there, may be opened, or are held.
#include "cli/commands.h"
#include "cli/tachograph.h"

#include "platform/portsurvey.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kalibr::cli {

namespace {

// Each surveyed port gives one JSON object and one text line. The holders of a port are gathered
// twice: as JSON objects and as short phrases for the text line.
class PortsCommand : public Command {
public:
    PortsCommand() {
        name = QStringLiteral("ports");
        description = QStringLiteral("Lists COM1 to COM42 as \"Найти\" sees them, opening none.");
        details = QStringLiteral(
            "Each port's device, whether it is there, whether this user may open it, and which other\n"
            "programs hold it, as far as the system says (a lock file, the lock this program takes, an\n"
            "open descriptor; other users' descriptors are not seen).\n"
            "JSON keys: ports, a list of objects with port, device, target, present, may_open, held and\n"
            "holders (pid, program, how: lock_file, lock or open, and lock_file's file).");
    }

protected:
    // The command takes no options of its own: the survey has nothing to choose.
    void addOptions(QCommandLineParser&) override {}

    // Returns Done whatever the survey finds. A port that is absent, not permitted or held is
    // reported, not treated as a failure.
    int run(const QCommandLineParser&, const QStringList&, Output& out) override {
        QJsonArray list;
        for (const platform::SurveyedPort& port : platform::surveyPorts()) {
            QJsonArray holders;
            QStringList heldBy;
            for (const platform::PortHolder& holder : port.holders) {
                QJsonObject object{{QStringLiteral("pid"), holder.pid},
                                   {QStringLiteral("program"), holder.program},
                                   {QStringLiteral("how"), platform::holderKindName(holder.how)}};
                // The text form of "how" is the kind's name, except for a lock file, whose text
                // names the file itself after "lock file ".
                QString how = platform::holderKindName(holder.how);
                if (holder.how == platform::PortHolder::How::LockFile) {
                    object.insert(QStringLiteral("file"), holder.lockFile);
                    how = QStringLiteral("lock file ") + holder.lockFile;
                }
                holders.append(object);
                // A holder whose program name is empty is shown as "?". A phrase reads as program,
                // pid and how, e.g. "? (pid 812, open)".
                heldBy << QStringLiteral("%1 (pid %2, %3)")
                              .arg(holder.program.isEmpty() ? QStringLiteral("?") : holder.program)
                              .arg(holder.pid)
                              .arg(how);
            }
            // portName is given the number minus one: a port numbered 1 is passed as 0.
            const QString com = portName(port.number - 1);
            list.append(QJsonObject{{QStringLiteral("port"), com},
                                    {QStringLiteral("device"), port.device},
                                    {QStringLiteral("target"), port.target},
                                    {QStringLiteral("present"), port.present},
                                    {QStringLiteral("may_open"), port.mayOpen},
                                    {QStringLiteral("held"), port.held()},
                                    {QStringLiteral("holders"), holders}});
            // Absent is all that is said of a missing port. A present one reads "present, may
            // open" or "present, no permission", with ", held by …" and the holders' phrases
            // appended only when held() is true.
            QString state;
            if (!port.present)
                state = QStringLiteral("absent");
            else
                state = QStringLiteral("present, ") +
                        (port.mayOpen ? QStringLiteral("may open") : QStringLiteral("no permission")) +
                        (port.held() ? QStringLiteral(", held by ") + heldBy.join(QStringLiteral(", "))
                                     : QString());
            // The target is shown only when it is not empty and differs from the device, as
            // "device -> target".
            const QString device = port.target.isEmpty() || port.target == port.device
                                       ? port.device
                                       : QStringLiteral("%1 -> %2").arg(port.device, port.target);
            // The name is padded to 5 characters so the columns line up: "COM1" gets one space,
            // and "COM42" fits exactly.
            out.line(QStringLiteral("%1  %2  %3").arg(com.leftJustified(5), device, state));
        }
        // set() rather than result(): the text form already got one line per port, and the JSON
        // gets the whole list once.
        out.set(QStringLiteral("ports"), list);
        return Done;
    }
};

} // namespace

// Hands the caller a new, separate command object on each call.
std::unique_ptr<Command> makePortsCommand() {
    return std::make_unique<PortsCommand>();
}

} // namespace kalibr::cli
