// A write whose reader has gone fails with EPIPE and the program goes on: the test's own main
// ignores SIGPIPE as every program of the project does, so without that this test program dies.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(BrokenPipe, WriteWithoutAReaderFailsWithEpipeInsteadOfEndingTheProgram) {
    struct Case {
        const char* name;
        int (*open)(int fds[2]);
    };
    const Case cases[] = {
        {"pipe", [](int fds[2]) { return ::pipe(fds); }},
        // The office's UNO connection is a local socket.
        {"local socket", [](int fds[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(c.open(fds), 0);
        ::close(fds[0]);
        errno = 0;
        EXPECT_EQ(::write(fds[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        ::close(fds[1]);
    }
}

} // namespace
