#pragma once
// The window's one way of doing work off its own thread: a read of the journal, a look at the shared
// database, a job fetched, a device operation, a long list freed. The work runs on a thread of its
// own; what it hands back runs on the thread of the Background that started it, from that thread's
// event loop, and only while that Background lives. So:
//
//   - the work itself runs elsewhere: it captures copies (a folder, a setting, a shared connection)
//     and never uses the window or a widget (a pointer to the window may only be carried across for
//     a call it posts), and it looks at its StopToken at each of its bounds;
//   - what it hands back (its result to `done`, or a part of it posted as it goes) runs on the window's
//     thread while the Background lives: it may use the window, provided the Background goes first
//     (declare it as the window's last member, or reset it at the start of the window's destructor);
//   - a Background that goes asks its work to stop, drops whatever it has not yet handed back and does
//     not wait: the window closes at once, however long a read takes to reach its bound;
//   - at the end of the program, endBackgroundWork() asks every work of every Background to stop and
//     waits a bounded time for them; one still running then is left to end with the process, touching
//     only what it owns.
//
// A view of the history window, for example (run's Result is always named: run<Result>(work, done)):
//
//   operations::Background background_; // the view's last member
//
//   const QString folder = platform::programFolder();
//   background_.run<core::Result<Due>>(
//       [folder](const operations::StopToken& stop) { return dueList(folder, stop.flag()); },
//       [this](core::Result<Due> due) { show(std::move(due)); });
//
// and a work that hands its result in parts as it goes (a list read a file at a time):
//
//   View* const view = this; // carried across only: used by the posted call, on the window's thread
//   background_.run<std::optional<QString>>(
//       [folder, view](const operations::StopToken& stop) {
//           return readByFile(folder, [&stop, view](Batch batch) {
//               auto part = std::make_shared<Batch>(std::move(batch));
//               stop.post([view, part] { view->add(std::move(*part)); });
//               return !stop.stopRequested();
//           });
//       },
//       [this](std::optional<QString> failure) { readEnded(failure); });
//
// A progress bar is fed the same way (a posted call per step), and its "Отмена" is the WorkHandle
// that run() returns: handle.stop() ends the work at its next bound and drops what it has not handed
// back, so the view puts its own controls back at once.

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kalibr::operations {

class Background;

namespace detail {
// Runs work on a thread of its own, counted among the program's works; `flag` is what the program's
// end sets to ask it to stop.
void runDetached(std::shared_ptr<std::atomic<bool>> flag, std::function<void()> work);

// What a Background shares with its work: the object its hand-backs are posted to, null once the
// Background has gone, and the number of works not yet ended.
struct Mailbox {
    std::mutex mutex;
    QObject* target = nullptr;
    int running = 0;
    std::condition_variable ended;
};
} // namespace detail

// Handed to a work: whether it has been asked to stop, and a way to hand a part of its result back.
class StopToken {
public:
    bool stopRequested() const { return flag_->load(); }
    // For the waits that take a flag (the records' connections, the journal's reads).
    const std::atomic<bool>* flag() const { return flag_.get(); }

    // Runs `call` on the Background's thread, after what was posted before it and unless the
    // Background has gone or the work was stopped by then. `call` owns what it captured; it must not
    // capture a reference to the work's locals.
    void post(std::function<void()> call) const;

private:
    friend class Background;
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<detail::Mailbox> mailbox_;
};

// Asks a work under way to stop; what it has not handed back (its parts, its result) is dropped, and
// `done` is not called.
class WorkHandle {
public:
    WorkHandle() = default;
    void stop() const {
        if (flag_)
            flag_->store(true);
    }

private:
    friend class Background;
    std::shared_ptr<std::atomic<bool>> flag_;
};

class Background {
public:
    // On the thread that receives the results (the window's), which runs an event loop.
    Background();
    // Asks every work of this Background to stop and drops what they have not handed back; does not
    // wait for them.
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Runs work off this thread, then done(result) on this thread unless this Background has gone, or
    // the work was stopped, by then. Work that throws hands nothing back (it is said in the log).
    template <class Result>
    WorkHandle run(std::function<Result(const StopToken&)> work, std::function<void(Result)> done = {}) {
        return start([work = std::move(work), done = std::move(done)](const StopToken& stop) {
            auto result = std::make_shared<Result>(work(stop));
            if (done)
                stop.post([result, done] { done(std::move(*result)); });
        });
    }

    // Whether a work of this Background has not yet ended (its hand-back may still be on its way).
    bool working() const;
    // Waits until every work of this Background has ended. Only for work whose every wait is bounded
    // and that must end whole before its window goes (a device operation keeping its record).
    void waitForWork();

private:
    WorkHandle start(std::function<void(const StopToken&)> work);

    std::shared_ptr<detail::Mailbox> mailbox_;
    std::unique_ptr<QObject> target_;
    std::vector<std::weak_ptr<std::atomic<bool>>> flags_;
};

// Frees a long list's memory off the window's thread (millions of texts take a while to free).
template <class T> void releaseInBackground(T doomed);

// At the end of the program, once its windows have gone: asks every work still running to stop and
// waits at most `limit` for them to end. The number of those left running, which end with the process
// (they touch nothing of the application: their hand-backs find no Background).
int endBackgroundWork(std::chrono::milliseconds limit);

// The works running now, in every Background (for the tests).
int backgroundWorkRunning();

template <class T> void releaseInBackground(T doomed) {
    auto held = std::make_shared<T>(std::move(doomed));
    detail::runDetached(std::make_shared<std::atomic<bool>>(false), [held]() mutable { held.reset(); });
}

} // namespace kalibr::operations
