#pragma once
// Another process that holds a file's exclusive lock (flock), as another copy of the program appending to
// the journal would, for a given time or until the object ends. Header-only.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kalibr::test {

class LockHolder {
public:
    // Returns once the child holds the lock; locked() is false when it could not take it in 30 s.
    LockHolder(const QString& path, std::chrono::milliseconds hold) {
        const QByteArray nativePath = QFile::encodeName(path); // nothing but system calls after the fork
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only what the child opens itself: a descriptor inherited from a lock wait of this process
            // (a helper thread's, between its flock and its close) would hold the very lock it waits for.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1])
                    close(fd);
            const int fd = open(nativePath.constData(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            (void)!write(ready[1], "L", 1);
            const auto ms = hold.count();
            timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
            while (nanosleep(&t, &t) != 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        locked_ = pid_ > 0 && poll(&p, 1, 30000) == 1 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~LockHolder() { stop(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }

    // Stops the holder where it is (SIGSTOP), as Ctrl+Z or a debugger stops a copy of the program: it
    // keeps the lock until stop().
    void suspend() {
        if (pid_ > 0)
            kill(pid_, SIGSTOP);
    }

    // Ends the holder now, and with it the lock.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

} // namespace kalibr::test
