#pragma once
// The "Word.Application" automation server: LibreOffice Writer, driven through its C++ UNO API.
//
// The server starts an office of its own (soffice with its own user profile and a UNO pipe
// acceptor), or reuses the one it started before while it still answers, and answers the members
// that the calibration certificate uses (see wordserver.cpp for the mapping). When the program is
// built without the LibreOffice SDK the server does not exist: registerWordServer() does nothing
// and creating "Word.Application" fails as for any ProgID without a server.
//
// The tests and benchmarks link this server (kalibr_word_server) and call it directly; the program
// does not link it, but loads it at start from its plugin (wordserverplugin.h).

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kalibr::office {

// When the office starts: at the first "Word.Application" object (the press), or ahead of it, when
// the window warms the server up (automation::warmUpServer) on showing the certificate tab.
enum class OfficeStart { AtFirstObject, Ahead };

// Registers the server under "Word.Application" in the automation layer; with OfficeStart::Ahead
// its warm-up starts the office in the background (see startOfficeAhead). Returns false when the
// program was built without the LibreOffice SDK.
bool registerWordServer(OfficeStart start = OfficeStart::AtFirstObject);
bool wordServerBuilt();

// Starts the office on a thread of its own when none of ours answers, and returns at once. The
// office is the one the first object would start (hidden until a document is shown, or headless
// where it cannot show windows). The next object waits for that start instead of starting a second
// office; a start that fails shows nothing and the next object tries again and reports it.
void startOfficeAhead();
bool wordServerBuilt();

struct OfficeOptions {
    // Start the office with --headless even when a display is there. Without it the office is
    // headless only when there is no display, or when the installed office has no GUI at all.
    bool headless = false;
    // The office's user profile (-env:UserInstallation); empty: the program's own profile in the
    // user's cache folder. The office's UNO pipe is named after it, so an office left running with
    // the same profile is found and reused.
    QString profileDirectory;
    // How long a starting office may take to answer, in milliseconds.
    int startTimeoutMs = 90000;
    // The office's program folder (where soffice.bin lies); empty: the one the build found.
    QString programDirectory;
    // The profile is the program's alone: when the office cannot start with it (it ends at once, or
    // never answers), it is removed and the office started once more with a new one.
    bool remakeDamagedProfile = false;
};

void setOfficeOptions(const OfficeOptions& options);
OfficeOptions officeOptions();

// Whether the office this process talks to is running (and answering).
bool officeRunning();
// The process id of the office this process started, or 0.
qint64 officeProcessId();
// Ends the office this process talks to: terminate it through UNO, then kill it (and its process
// group) if it is still there after a short wait. Documents are not saved.
void shutdownOffice();
// At the program's end: a start under way is abandoned; an office this process started and made no
// document in, and a headless office (which nobody can see), are ended; an office with windows that
// shows the technician's documents is let go and stays open with them, which belong to the user now.
void releaseOffice();

// For tests: looks at the documents the server made, through UNO.
namespace testing {

// Whether a start asked for by startOfficeAhead() has not finished yet. Never blocks.
bool officeStartingAhead();
// How many offices this process has started (a restart the office asks for is not counted).
int officeStarts();

struct DocumentInfo {
    QString location; // empty for an untitled document
    QString title;
    bool modified = false;
};

// The newest document the server has made that is still open.
std::optional<DocumentInfo> newestDocument();
// Stores a copy of that document in OpenDocument flat XML (.fodt); its own location stays as it is.
void exportNewestDocument(const QString& path);
// How many documents the server made that are still open.
int openDocumentCount();
// Closes every document the server made, unsaved.
void closeAllDocuments();
// Converts a document with the running office (starting it when needed): loads it hidden and
// stores it with the given export filter, e.g. "MS Word 97 Vorlage".
void convertDocument(const QString& source, const QString& target, const QString& filter);

} // namespace testing

} // namespace kalibr::office
