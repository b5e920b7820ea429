#pragma once
// A private X server (Xvfb) for an office that shows windows: without a display the office runs
// headless, and a headless office dies with its parent whatever the program does at its end.

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kalibr::test {

// A private X server for an office that shows windows; DISPLAY points at it while it lives.
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: a desktop always has a client, so its server never resets; this one would
            // reset each time the last office left it, and an office starting then found no display.
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                     "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts connections, and the newline after it in a
        // write of its own; a pipe closed between the two kills the server (the second write fails
        // with EPIPE, which Xvfb treats as fatal). So the line is read to its end, and the pipe is
        // kept open while the server lives.
        readEnd_ = fds[0];
        QByteArray line;
        char chunk[16];
        while (!line.contains('\n')) {
            const ssize_t got = ::read(readEnd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            line.append(chunk, int(got));
        }
        if (line.contains('\n')) {
            display_ = QByteArray(":") + line.left(line.indexOf('\n')).trimmed();
            saved_ = qgetenv("DISPLAY");
            qputenv("DISPLAY", display_);
        }
    }
    ~PrivateXServer() {
        if (!display_.isEmpty()) {
            if (saved_.isEmpty())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", saved_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (readEnd_ >= 0)
            ::close(readEnd_);
    }
    // Whether the server started and is still there: an office on a display whose server has gone
    // would find whatever server took the number next.
    bool running() const { return !display_.isEmpty() && pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    QByteArray display_;
    QByteArray saved_;
};

} // namespace kalibr::test
