#pragma once
// The connection to the office process, shared by every object of the "Word.Application" server.
// Internal to the server: it speaks UNO.

#include "wordserver.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>

#include <sys/types.h>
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
    // Throws kalibr::core::Error with a description when no office can be had.
    void ensureRunning();
    bool running();
    pid_t childProcess() const { return pid_; }
    bool headless() const { return headless_; }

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

    css::uno::Reference<css::uno::XComponentContext> local_;
    css::uno::Reference<css::uno::XComponentContext> remote_;
    css::uno::Reference<css::frame::XDesktop2> desktop_;
    std::vector<css::uno::Reference<css::frame::XModel>> documents_;
    pid_t pid_ = 0;
    bool headless_ = false;
};

} // namespace kalibr::office
