// The window's start-up as a technician meets it, read from the X server's own events: from the start
// of the process until the server maps its window ("mapped", MapNotify on the root window) and until
// the window's first drawing reaches the server ("drawn", a DAMAGE object made on the window as soon
// as it is created). The program (velmor-orlix-kalibr as a desktop starts it, with a home of its own)
// against a bare Qt window of the same size (startup_bare_window, linked with Qt Widgets alone), and,
// as a second yardstick, the same window showing one line of text (startup_bare_window text): what a
// window pays for having text at all (fontconfig's configuration, Qt's font database, a font).
//
// The benchmark starts an X server of its own (Xvfb, 1024x768x24 at 96 dpi) and a session bus, as a
// desktop has, so that nothing else on the display or the bus is in the race. Each iteration starts
// the program, the bare window and the window with text in turn, each ended with SIGTERM once drawn;
// the ratios are taken within the iteration, so that a machine whose speed drifts during the run
// (other builds on it) moves all three alike. The benchmark's time is the program's time to its mapped
// window; the counters are medians over the iterations: each one's mapped and drawn times and the
// ratios, the map ratio to the bare window with its quartiles.
//
// KALIBR_STARTUP_BEFORE=<another build of velmor-orlix-kalibr> adds that program to every iteration
// (counters before_*), so that a change's before and after are measured in one run against the same
// yardsticks. Copy it beside this build's program (its folder holds the files it reads).
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The environment of every process the benchmark starts: the caller's, less what would point them at
// another display, bus or home, plus ours.
class Environment {
public:
    Environment() {
        static const char* const dropped[] = {
            "DISPLAY",         "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "HOME",
            "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",           "XDG_RUNTIME_DIR"};
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            if (std::none_of(std::begin(dropped), std::end(dropped),
                             [&](const char* d) { return name == d; }))
                entries_.push_back(entry);
        }
    }
    void set(const std::string& name, const std::string& value) { entries_.push_back(name + '=' + value); }
    std::vector<char*> pointers() {
        std::vector<char*> p;
        for (std::string& e : entries_)
            p.push_back(e.data());
        p.push_back(nullptr);
        return p;
    }

private:
    std::vector<std::string> entries_;
};

// Starts argv with the environment, its output thrown away; `passFd`, when given, is handed to the
// child as descriptor 3.
pid_t spawn(std::vector<std::string> argv, Environment& env, int passFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (passFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp = env.pointers();
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

void endProcess(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Starts a helper that writes one line to descriptor 3 when it is ready (Xvfb's -displayfd,
// dbus-daemon's --print-address) and returns that line; empty when it did not come within 10 s.
std::string startAndReadLine(std::vector<std::string> argv, Environment& env, pid_t* pid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    // Above the descriptors the child's dup2 writes to, so that the dup2 always clears close-on-exec.
    const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[1]);
    *pid = spawn(std::move(argv), env, writeEnd);
    close(writeEnd);
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (*pid > 0 && line.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos)
        return {};
    return line.substr(0, line.find('\n'));
}

struct Start {
    double mappedMs = 0;
    double drawnMs = 0;
};

// The X server and session bus of the run, and one connection to the server that watches the root
// window for new top-level windows.
class Desktop {
public:
    bool start(std::string* error) {
        if (!home_.isValid()) {
            *error = "no temporary folder";
            return false;
        }
        const std::string home = QFile::encodeName(home_.path()).toStdString();
        for (const char* sub : {"/config", "/data", "/cache", "/runtime"})
            mkdir((home + sub).c_str(), 0700);
        env_.set("HOME", home);
        env_.set("XDG_CONFIG_HOME", home + "/config");
        env_.set("XDG_DATA_HOME", home + "/data");
        env_.set("XDG_CACHE_HOME", home + "/cache");
        env_.set("XDG_RUNTIME_DIR", home + "/runtime");
        env_.set("QT_QPA_PLATFORM", "xcb");

        const std::string display =
            startAndReadLine({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-dpi", "96",
                              "-nolisten", "tcp", "-noreset"},
                             env_, &xvfb_);
        if (display.empty()) {
            *error = "Xvfb did not start";
            return false;
        }
        env_.set("DISPLAY", ":" + display);
        const std::string bus =
            startAndReadLine({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, env_, &bus_);
        if (bus.empty()) {
            *error = "the session bus (dbus-daemon) did not start";
            return false;
        }
        env_.set("DBUS_SESSION_BUS_ADDRESS", bus);

        connection_ = xcb_connect((":" + display).c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            *error = "no connection to the X server";
            return false;
        }
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present) {
            *error = "the X server has no DAMAGE extension";
            return false;
        }
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1),
                                            nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        pidAtom_ = atom("_NET_WM_PID");
        xcb_flush(connection_);
        return true;
    }

    ~Desktop() {
        if (connection_)
            xcb_disconnect(connection_);
        endProcess(bus_);
        endProcess(xvfb_);
    }

    // Starts the command, waits until its window is mapped and drawn, and ends it.
    std::optional<Start> startOnce(const std::vector<std::string>& command, std::string* error) {
        const std::string& program = command.front();
        const auto t0 = Clock::now();
        const pid_t pid = spawn(command, env_);
        if (pid <= 0) {
            *error = "could not start " + program;
            return std::nullopt;
        }
        std::map<xcb_window_t, Clock::time_point> drawn; // first drawing on each new top-level window
        xcb_window_t window = XCB_NONE;
        Clock::time_point mapped;
        const auto deadline = t0 + std::chrono::seconds(30);
        while (window == XCB_NONE || !drawn.count(window)) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                *error = program + " ended before its window was drawn";
                return std::nullopt;
            }
            if (Clock::now() > deadline) {
                endProcess(pid);
                *error = program + " showed no drawn window within 30 s";
                return std::nullopt;
            }
            pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&p, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto now = Clock::now();
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
                    // Watched for drawing from its creation on, before anything can be drawn in it.
                    if (e->parent == root_ && !e->override_redirect) {
                        xcb_damage_create(connection_, xcb_generate_id(connection_), e->window,
                                          XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        xcb_flush(connection_);
                    }
                } else if (type == XCB_MAP_NOTIFY) {
                    const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (window == XCB_NONE && !e->override_redirect && windowPid(e->window) == pid) {
                        window = e->window;
                        mapped = now;
                    }
                } else if (type == damageEvent_) {
                    const auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                    drawn.emplace(e->drawable, now);
                }
                free(event);
            }
            if (xcb_connection_has_error(connection_)) {
                endProcess(pid);
                *error = "the connection to the X server broke";
                return std::nullopt;
            }
        }
        endProcess(pid);
        return Start{msBetween(t0, mapped), msBetween(t0, drawn[window])};
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    pid_t windowPid(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

    QTemporaryDir home_;
    Environment env_;
    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t pidAtom_ = XCB_NONE;
    uint8_t damageEvent_ = 0;
};

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

void BM_WindowAgainstBareWindow(benchmark::State& state) {
    Desktop desktop;
    std::string error;
    if (!desktop.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<std::string> program{KALIBR_PROGRAM};
    const std::vector<std::string> bare{KALIBR_BARE_WINDOW};
    const std::vector<std::string> text{KALIBR_BARE_WINDOW, "text"};
    const char* beforeProgram = std::getenv("KALIBR_STARTUP_BEFORE");
    const std::vector<std::string> before{beforeProgram ? beforeProgram : ""};
    // Not counted: the first starts read the libraries and fonts from disk, and the program makes
    // its files in the new home.
    for (int i = 0; i < 2; ++i) {
        for (const auto* command : {&program, &bare, &text, &before}) {
            if (!command->front().empty() && !desktop.startOnce(*command, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
    }
    std::vector<double> mapped, bareMapped, textMapped, mapRatio, textMapRatio;
    std::vector<double> drawn, bareDrawn, textDrawn, drawRatio, textDrawRatio;
    std::vector<double> beforeMapped, beforeDrawn, beforeMapRatio, beforeDrawRatio;
    for (auto _ : state) {
        const auto ours = desktop.startOnce(program, &error);
        const auto plain = ours ? desktop.startOnce(bare, &error) : std::nullopt;
        const auto withText = plain ? desktop.startOnce(text, &error) : std::nullopt;
        const auto earlier = withText && beforeProgram ? desktop.startOnce(before, &error) : std::nullopt;
        if (!withText || (beforeProgram && !earlier)) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (earlier) {
            beforeMapped.push_back(earlier->mappedMs);
            beforeDrawn.push_back(earlier->drawnMs);
            beforeMapRatio.push_back(earlier->mappedMs / plain->mappedMs);
            beforeDrawRatio.push_back(earlier->drawnMs / plain->drawnMs);
        }
        state.SetIterationTime(ours->mappedMs / 1000.0);
        mapped.push_back(ours->mappedMs);
        bareMapped.push_back(plain->mappedMs);
        textMapped.push_back(withText->mappedMs);
        mapRatio.push_back(ours->mappedMs / plain->mappedMs);
        textMapRatio.push_back(ours->mappedMs / withText->mappedMs);
        drawn.push_back(ours->drawnMs);
        bareDrawn.push_back(plain->drawnMs);
        textDrawn.push_back(withText->drawnMs);
        drawRatio.push_back(ours->drawnMs / plain->drawnMs);
        textDrawRatio.push_back(ours->drawnMs / withText->drawnMs);
    }
    state.counters["mapped_ms"] = quantile(mapped, 0.5);
    state.counters["bare_mapped_ms"] = quantile(bareMapped, 0.5);
    state.counters["text_mapped_ms"] = quantile(textMapped, 0.5);
    state.counters["map_ratio"] = quantile(mapRatio, 0.5);
    state.counters["map_ratio_q1"] = quantile(mapRatio, 0.25);
    state.counters["map_ratio_q3"] = quantile(mapRatio, 0.75);
    state.counters["map_ratio_to_text"] = quantile(textMapRatio, 0.5);
    state.counters["drawn_ms"] = quantile(drawn, 0.5);
    state.counters["bare_drawn_ms"] = quantile(bareDrawn, 0.5);
    state.counters["text_drawn_ms"] = quantile(textDrawn, 0.5);
    state.counters["drawn_ratio"] = quantile(drawRatio, 0.5);
    state.counters["drawn_ratio_to_text"] = quantile(textDrawRatio, 0.5);
    if (!beforeMapped.empty()) {
        state.counters["before_mapped_ms"] = quantile(beforeMapped, 0.5);
        state.counters["before_map_ratio"] = quantile(beforeMapRatio, 0.5);
        state.counters["before_drawn_ms"] = quantile(beforeDrawn, 0.5);
        state.counters["before_drawn_ratio"] = quantile(beforeDrawRatio, 0.5);
    }
}
BENCHMARK(BM_WindowAgainstBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv) {
    // The children end by SIGTERM; a write to a pipe of one that is gone must not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
