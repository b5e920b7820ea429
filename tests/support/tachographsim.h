#pragma once
// A simulated tachograph for the device tests: orlix-tachograph-sim on a pseudo-terminal, linked as
// COM<n> into a temporary ports folder. Typical use:
//
//     kalibr::test::PortsFolder ports;              // XDG_CONFIG_HOME -> a fresh temporary folder
//     kalibr::test::TachographSim sim(ports, 5);    // the tachograph on COM5
//     form->Search_ButtonClick();                   // or any device handler
//     EXPECT_EQ(sim.requests("gsm_write").size(), 1u);
//     EXPECT_EQ(sim.requests("gsm_write")[0].payload().size(), 104);
//
// Extra simulator arguments pick the fault modes and the identity:
//     TachographSim sim(ports, 2, {"--mode", "refuse"});
//     TachographSim sim(ports, 3, {"--number", "12345678", "--skzi-head", "НКМ-740K"});
// (orlix-tachograph-sim --help lists them all, with the log format.)
//
// Both objects undo themselves: the simulator is stopped and its link removed, the folder deleted
// and XDG_CONFIG_HOME restored. Each test builds its own, so tests can run in parallel.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace kalibr::test {

// A temporary configuration folder set as XDG_CONFIG_HOME for the object's life. Every COM1 to COM42
// starts as an absent port (a link to nothing), so the default /dev table is never probed: only
// the ports a test puts there exist.
class PortsFolder {
public:
    PortsFolder();
    ~PortsFolder();
    PortsFolder(const PortsFolder&) = delete;
    PortsFolder& operator=(const PortsFolder&) = delete;

    QString path() const; // .../velmor-orlix-kalibr/ports
    QString entry(int com) const;
    // Makes COM<com> a link to device; an empty device removes the entry altogether.
    void link(int com, const QString& device);
    void makeAbsent(int com);

private:
    QTemporaryDir dir_;
    std::optional<QByteArray> previousConfigHome_;
};

// One request as the simulator received it.
struct SimRequest {
    QString command;  // probe, identity, write, gsm_read, gsm_write, unknown, bad-checksum, noise
    QByteArray bytes; // every byte received for it: the frame and any bytes right behind it
    // The frame's block: bytes 5 .. 4+Length.
    QByteArray payload() const;
};

class TachographSim {
public:
    // Starts the simulator as COM<com> in ports (replacing that port's absent link) and waits until
    // its link is in place. Fails the test (and throws) when it does not start.
    TachographSim(PortsFolder& ports, int com, const QStringList& arguments = {});
    ~TachographSim();
    TachographSim(const TachographSim&) = delete;
    TachographSim& operator=(const TachographSim&) = delete;

    // SIGTERM, and wait for the simulator to remove its link; the port is absent afterwards.
    void stop();

    int com() const { return com_; }
    QString logPath() const;

    // The requests received so far, oldest first; with a command, those of that command only.
    std::vector<SimRequest> requests() const;
    std::vector<SimRequest> requests(const QString& command) const;

private:
    PortsFolder& ports_;
    int com_;
    QTemporaryDir logDir_;
    QProcess process_;
};

// Paths of the pseudo-terminals this process holds open: empty after every exchange.
QStringList openTerminalDescriptors();
// How many descriptors this process holds open.
int openDescriptorCount();

} // namespace kalibr::test
