/*
 * Relays loopback TCP connections from a listener on a kernel-chosen port to the server port, with
 * an accept thread and one relay thread per client. Each relay passes client bytes straight on,
 * first running the one-shot hook if they hold the chosen text. It buffers server bytes and
 * forwards only whole messages. On a 'C' message reading COMMIT while cuts remain, it sends only
 * the messages before it and shuts both sockets. The destructor stops and joins every thread.
 */
#include "cuttingproxy.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kalibr::test {

namespace {

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops until every byte is sent, retrying on EINTR; MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

CuttingProxy::CuttingProxy(int serverPort, int cuts) : serverPort_(serverPort), cutsLeft_(cuts) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address has port 0, so bind takes any free port and getsockname reads back the
    // chosen one.
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

CuttingProxy::~CuttingProxy() {
    // stop_ is set first so the accept loop and relays leave at their next 100 ms poll timeout.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // The acceptor is joined before relays_ is swapped out, so no relay can be added after the
    // swap.
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> relays;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Swapped under the lock but joined outside it, so a relay still taking mutex_ cannot
        // deadlock the join.
        relays.swap(relays_);
    }
    for (std::thread& t : relays)
        t.join();
}

// hookRun_ is never reset, so across the proxy's life a hook runs at most once.
void CuttingProxy::onClientText(const QByteArray& text, std::function<void()> hook) {
    const std::lock_guard<std::mutex> lock(mutex_);
    hookText_ = text;
    hook_ = std::move(hook);
}

void CuttingProxy::acceptLoop() {
    while (!stop_) {
        pollfd watched{listener_, POLLIN, 0};
        if (::poll(&watched, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::lock_guard<std::mutex> lock(mutex_);
        relays_.emplace_back([this, client] { relay(client); });
    }
}

void CuttingProxy::relay(int client) {
    const int server = connectTo(serverPort_);
    if (server < 0) {
        ::close(client);
        return;
    }
    // The server's stream, read message by message: a type byte, then a length that counts itself.
    QByteArray fromServer;
    bool cut = false;
    char buffer[65536];
    while (!stop_ && !cut) {
        pollfd watched[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(watched, 2, 100) <= 0)
            continue;
        if (watched[0].revents) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            std::function<void()> hook;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // The text is matched only within a single recv's bytes. The hook is copied under
                // the lock but run outside it, so it may block while the client's bytes wait.
                if (hook_ && !hookRun_ && QByteArray::fromRawData(buffer, n).contains(hookText_)) {
                    hookRun_ = true;
                    hook = hook_;
                }
            }
            if (hook)
                hook();
            if (!sendAll(server, buffer, n))
                break;
        }
        if (watched[1].revents) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            fromServer.append(buffer, n);
            // whole counts the bytes of complete messages at the buffer's front.
            qsizetype whole = 0;
            while (fromServer.size() - whole >= 5) {
                quint32 length;
                std::memcpy(&length, fromServer.constData() + whole + 1, 4);
                length = ntohl(length);
                // A message takes 1 + length bytes, since the length counts itself but not the
                // type byte: 'C' with length 11 (4 + "COMMIT" + NUL) spans 12 bytes.
                if (fromServer.size() - whole < qsizetype(1 + length))
                    break;
                const char type = fromServer[whole];
                // fetch_sub returns the count before decrementing, so with cuts = 1 the first
                // COMMIT answer sees 1 and is cut, and later ones see 0 or less and pass.
                if (type == 'C' && qstrcmp(fromServer.constData() + whole + 5, "COMMIT") == 0 &&
                    cutsLeft_.fetch_sub(1) > 0) {
                    // What came before the answer goes on; the answer and the rest do not.
                    sendAll(client, fromServer.constData(), whole);
                    ++cutsMade_;
                    cut = true;
                    break;
                }
                whole += 1 + length;
            }
            if (cut)
                break;
            if (!sendAll(client, fromServer.constData(), whole))
                break;
            // Only forwarded messages are removed; a partial message stays for the next read.
            fromServer.remove(0, whole);
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
}

} // namespace kalibr::test
