#pragma once
// A TCP relay between a client and the PostgreSQL server that cuts the connection at the worst moment
// for an idempotent sender: it reads the server's messages and, on the server's answer to COMMIT,
// closes both sides without passing that answer on. The transaction is then committed on the server
// while the client never learns it.

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kalibr::test {

class CuttingProxy {
public:
    // Relays 127.0.0.1:port() to 127.0.0.1:serverPort, cutting the first `cuts` answers to COMMIT.
    CuttingProxy(int serverPort, int cuts);
    ~CuttingProxy();

    int port() const { return port_; }
    int cutsMade() const { return cutsMade_; }

    // Runs hook once, on the relay's thread, when the client first sends bytes holding text, before
    // they go on to the server (a test freezes the server there, in the middle of a send).
    void onClientText(const QByteArray& text, std::function<void()> hook);

private:
    void acceptLoop();
    void relay(int client);

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> cutsLeft_;
    std::atomic<int> cutsMade_{0};
    std::atomic<bool> stop_{false};
    QByteArray hookText_;
    std::function<void()> hook_;
    std::atomic<bool> hookRun_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> relays_;
};

} // namespace kalibr::test
