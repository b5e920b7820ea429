#pragma once
// The window's device work off its own thread: one operation at a time runs on a thread of its own,
// and its outcome comes back to the thread that started it, from that thread's event loop. The
// window meanwhile repaints, can be moved and answers the technician; it only has to keep the
// operation's job from changing under it (it makes its controls read-only) and not start another.
// It runs on the window's one way off its thread (background.h), and is the one work of the window
// that is waited for when it goes.

#include "operations/background.h"
#include "operations/outcome.h"

#include <QObject>

#include <atomic>
#include <functional>

namespace kalibr::operations {

class Worker : public QObject {
    Q_OBJECT
public:
    using Work = std::function<Outcome()>;
    using Done = std::function<void(const Outcome&)>;

    explicit Worker(QObject* parent = nullptr);
    // Waits for the operation under way to end; its outcome is then not handed back. Whatever it kept
    // (its record, its job) is kept by then.
    ~Worker() override;

    // Runs work on the worker's thread and then done, with its outcome, on this object's thread. False,
    // and nothing is run, while another operation is under way. An error that escapes the work ends
    // it with the error box's message.
    bool start(Work work, Done done);
    bool running() const { return running_; }

signals:
    // After done has run.
    void finished();

private:
    std::atomic<bool> running_{false};
    Background background_; // last: it goes first, and with it any hand-back not yet run
};

} // namespace kalibr::operations
