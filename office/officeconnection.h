#pragma once
// The connection to the office process, shared by every object of the "Word.Application" server.
// Internal to the server: it speaks UNO.

#include "wordserver.h"

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace kalibr::office {

namespace css = com::sun::star;

QString toQString(const rtl::OUString& text);
rtl::OUString toOUString(const QString& text);
// The exception's own message; its type's name when it carries none.
QString describeException(const css::uno::Exception& error);

class OfficeConnection {
public:
    // The one connection of this process. It lives until the process ends.
    static OfficeConnection& instance();

    // Makes sure an office answers: reuses the current one while it does, else connects to an
    // office left running with the same profile, else starts one and waits (bounded) for it.
    // Throws kalibr::Error with a description when no office can be had. A call that comes while
    // another thread is starting the office waits for that start and then uses its office.
    // The start gives up at its next step when the program asks its waits to end
    // (automation::stopRequested), and the office it started is ended. With
    // OfficeOptions::remakeDamagedProfile an office that cannot start with its profile (it ends at
    // once, or never answers) is started once more with the profile made anew.
    void ensureRunning();
    bool running();
    pid_t childProcess() const { return pid_; }
    bool headless() const { return headless_; }

    // Has ensureRunning() run on the connection's own thread, so that the caller goes on at once.
    // Does nothing while such a start is under way. A failure is logged and nothing more: the next
    // ensureRunning() tries again and reports it.
    void startInBackground();
    // Whether a start asked for by startInBackground() has not finished yet.
    bool startingInBackground();
    // Abandons a start under way (its office is ended) and ends the connection's own thread.
    void stopBackground();
    // Whether a document has been made in the current office.
    bool used() const { return used_; }
    // How many offices this process has started (a restart the office asks for is not counted).
    int starts() const { return starts_; }

    // ensureRunning(), then the office's desktop, under one lock: a start on the connection's own
    // thread cannot take it away in between.
    css::uno::Reference<css::frame::XDesktop2> runningDesktop();

    // The documents made through this connection, newest first, skipping closed ones.
    void addDocument(const css::uno::Reference<css::frame::XModel>& document);
    std::vector<css::uno::Reference<css::frame::XModel>> openDocuments();
    // The newest of them, or an empty reference.
    css::uno::Reference<css::frame::XModel> newestDocument();
    // The controller of the newest of them, or an empty reference.
    css::uno::Reference<css::frame::XController> newestController();

    void shutdown();
    // Lets go of the office without ending it, and takes the local end of the bridge down.
    void disconnect();

    // Whether the office was found frozen and ended since the last time this was asked; asking
    // clears it. A call that failed then says so in its own words.
    bool takeFrozen() { return frozen_.exchange(false); }
    // Whether the office was found frozen while it shows documents, and left as it is (the call to
    // it given up, the connection to it taken down) since the last time this was asked.
    bool takeLeft() { return left_.exchange(false); }

    // Watches the calls to the office made while it lives (on any thread), and the office's start. A
    // call that waits while the office is stopped (SIGSTOP, a debugger) for kStoppedAfter, or while
    // it spends no processor time at all for kIdleAfter (hung), or that has waited kCallLimit in all
    // (busy for ever), finds the office frozen, and the call fails at once instead of waiting for
    // ever with the connection's lock held (a press, and the program's end, would wait with it). An
    // office that shows documents (it has windows, and a document was shown in it, or it was left
    // running by an earlier run) may hold the technician's unsaved work: it is never ended by the
    // program; the connection to it is taken down and the office left as it is. Any other frozen
    // office is killed. A healthy office may wait for others without using the processor (its
    // display, a D-Bus call with its 25 s time-out): hence the long idle bound.
    class Watch {
    public:
        Watch();
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        std::uint64_t id_;
    };
    static constexpr std::chrono::milliseconds kStoppedAfter{2000};
    static constexpr std::chrono::milliseconds kIdleAfter{30000};
    static constexpr std::chrono::milliseconds kCallLimit{90000};

private:
    OfficeConnection() = default;
    bool answers();
    // Connects to the office's pipe, when its socket is there and this user's own.
    bool tryConnect(const QString& pipeName);
    // Starts an office with the profile (or connects to one left running with it).
    void startWith(const OfficeOptions& options, const QString& program, const QString& profile);
    void spawn(const QString& program, const QString& profileUrl, const QString& pipeName,
               const QString& temporaryFolder);
    void reapChild();
    // Kills the child office's process group and waits for it.
    void endChild();
    // After the child is reaped (pidMutex_ held): its sockets and temporary files removed.
    void childGone();
    // Notes the sockets the office listens on, to remove them once it is gone.
    void noteSockets(pid_t office);
    // The same for our child about to be killed (pidMutex_ held).
    void noteSocketsBeforeKill(pid_t office);
    // Takes the connection to the office down, so that a call waiting on it fails at once.
    void takeBridgeDown();
    void forget();
    void backgroundLoop();
    void watchLoop();
    pid_t watchedProcess();
    void endFrozen(pid_t office, const char* how, std::chrono::milliseconds waited);

    css::uno::Reference<css::uno::XComponentContext> local_;
    // The bridge to the office; taken down by the watch's thread too, hence its own lock.
    std::mutex bridgeMutex_;
    css::uno::Reference<css::bridge::XBridge> bridge_;
    QString pipeName_; // the pipe of the office connected to (or starting), under mutex_
    css::uno::Reference<css::uno::XComponentContext> remote_;
    css::uno::Reference<css::frame::XDesktop2> desktop_;
    std::vector<css::uno::Reference<css::frame::XModel>> documents_;
    // Written under mutex_, but read without it by the getters above, which the window and the
    // tests call while a start on the connection's own thread may be writing them. The child is
    // reaped (and pid_ cleared) under pidMutex_ only, so that the watch never kills a process id
    // that has been reaped and may have been given to another process.
    std::atomic<pid_t> pid_{0};
    // The office left running by an earlier run of the program that this process connected to, as
    // found by its command line; 0 when the office is our own child or unknown.
    std::atomic<pid_t> foundPid_{0};
    std::atomic<bool> headless_{false};
    std::atomic<bool> used_{false};
    std::atomic<int> starts_{0};
    std::atomic<bool> frozen_{false};
    std::atomic<bool> left_{false};
    // Whether our child has shown a document (it is not headless); kept while the child lives,
    // whatever the connection forgets. An office left running by an earlier run is taken to show
    // documents unless it is headless.
    std::atomic<bool> showsDocuments_{false};
    std::atomic<bool> foundShowsDocuments_{false};
    // Under pidMutex_: the found office's profile argument (a process id may be given to another
    // program), the sockets the office listens on, the child's temporary folder, the profile's list
    // of sockets.
    QByteArray foundProfileArgument_;
    QStringList officeSockets_;
    QString childTemporaryFolder_;
    QString socketList_;
    std::mutex pidMutex_;

    // Held by every member that touches the office or its documents; recursive because they call
    // one another. A start holds it throughout, so a press during a background start waits for it.
    // Every remote call made under it is watched, so it is never held for ever.
    std::recursive_mutex mutex_;

    // The connection's own thread for background starts. It lives until stopBackground(): an office
    // that must die with its parent (a headless one) dies with the thread that started it.
    std::mutex backgroundMutex_;
    std::condition_variable backgroundWake_;
    std::thread background_;
    bool requested_ = false;
    bool quit_ = false;
    std::atomic<bool> cancel_{false};

    // The watch's thread, started at the first watched call; it lives as long as the process.
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::thread watcher_;
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> calls_;
    std::uint64_t nextCall_ = 0;
};

} // namespace kalibr::office
