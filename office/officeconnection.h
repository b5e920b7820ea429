#pragma once
// The connection to the office process, shared by every object of the "Word.Application" server.
// Internal to the server: it speaks UNO.

#include "wordserver.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>

#include <atomic>
#include <condition_variable>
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

    css::uno::Reference<css::frame::XDesktop2> desktop() const { return desktop_; }

    // The documents made through this connection, newest first, skipping closed ones.
    void addDocument(const css::uno::Reference<css::frame::XModel>& document);
    std::vector<css::uno::Reference<css::frame::XModel>> openDocuments();
    // The newest of them, or an empty reference.
    css::uno::Reference<css::frame::XModel> newestDocument();

    void shutdown();
    // Lets go of the office without ending it, and takes the local end of the bridge down.
    void disconnect();

private:
    OfficeConnection() = default;
    bool answers();
    bool tryConnect(const rtl::OUString& url);
    void spawn(const OfficeOptions& options, const QString& program, const QString& profileUrl,
               const QString& pipeName);
    void reapChild();
    void forget();
    void backgroundLoop();

    css::uno::Reference<css::uno::XComponentContext> local_;
    css::uno::Reference<css::uno::XComponentContext> remote_;
    css::uno::Reference<css::frame::XDesktop2> desktop_;
    std::vector<css::uno::Reference<css::frame::XModel>> documents_;
    // Written under mutex_, but read without it by the getters above, which the window and the
    // tests call while a start on the connection's own thread may be writing them.
    std::atomic<pid_t> pid_{0};
    std::atomic<bool> headless_{false};
    std::atomic<bool> used_{false};
    std::atomic<int> starts_{0};

    // Held by every member that touches the office or its documents; recursive because they call
    // one another. A start holds it throughout, so a press during a background start waits for it.
    std::recursive_mutex mutex_;

    // The connection's own thread for background starts. It lives until stopBackground(): an office
    // that must die with its parent (a headless one) dies with the thread that started it.
    std::mutex backgroundMutex_;
    std::condition_variable backgroundWake_;
    std::thread background_;
    bool requested_ = false;
    bool quit_ = false;
    std::atomic<bool> cancel_{false};
};

} // namespace kalibr::office
