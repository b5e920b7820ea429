#pragma once
// COM1 to COM42 as a search sees them, without opening any: each port's device, whether it is there,
// whether this user may open it, and which other programs hold it, where the system says so (a UUCP
// lock file, the advisory lock this program takes, an open descriptor in /proc/*/fd). Opening a port
// to ask would disturb the device behind it (the modem lines change), so nothing here opens one.

#include <QString>

#include <vector>

namespace kalibr::platform {

// Another program that holds a port, and how the system says so.
struct PortHolder {
    enum class How {
        LockFile, // a UUCP lock file names its process (lockFile): programs that honour those keep out
        Lock,     // the advisory lock this program takes while it exchanges: an open gets "busy"
        Open,     // the process has the device open (another program, or a tool left running)
    };
    How how = How::Open;
    qint64 pid = 0;
    QString program;  // the process's name as the system gives it, empty when it does not
    QString lockFile; // for LockFile
};

struct SurveyedPort {
    int number = 0;       // 1 for COM1
    QString device;       // what a search opens: the ports folder's entry or the /dev node of the table
    QString target;       // the device it stands for, links followed; empty when there is none
    bool present = false; // a character device is there
    bool mayOpen = false; // this user may read and write it (by its permissions; a lock is apart)
    std::vector<PortHolder> holders; // other programs that hold it, as far as the system says
    bool held() const { return !holders.empty(); }
};

// Every port from COM1 to COM42, in order. Other users' processes are seen only through their locks:
// their descriptors are not this user's to read. A lock file is read only when it is a regular file
// (no link followed, no FIFO waited on), from /run/lock and /var/lock, or from the folders a test names
// in KALIBR_LOCK_FOLDERS (colon-separated).
std::vector<SurveyedPort> surveyPorts();

// "lock_file", "lock", "open": how the command line's JSON names a holder's How.
QString holderKindName(PortHolder::How how);

} // namespace kalibr::platform
