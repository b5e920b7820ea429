#include "worker.h"

#include "core/errors.h"

#include <QMetaObject>

#include <exception>

namespace kalibr::operations {

namespace {

Outcome escaped(const QString& text) {
    Outcome outcome;
    outcome.status = Status::OutputFailed;
    outcome.messages.push_back({text, {}, Icon::Critical});
    return outcome;
}

Outcome runCatching(const Worker::Work& work) {
    try {
        return work();
    } catch (const core::Error& error) {
        return escaped(error.message());
    } catch (const std::exception& error) {
        return escaped(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return escaped(QString());
    }
}

} // namespace

Worker::Worker(QObject* parent) : QObject(parent) {}

Worker::~Worker() {
    // A hand-back already posted goes with the object; the thread's own end is waited for here.
    if (thread_.joinable())
        thread_.join();
}

bool Worker::start(Work work, Done done) {
    if (running_)
        return false;
    if (thread_.joinable())
        thread_.join(); // the last one's thread, which has handed its outcome back already
    running_ = true;
    thread_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        Outcome outcome = runCatching(work);
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome), done = std::move(done)] {
                running_ = false;
                done(outcome);
                emit finished();
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace kalibr::operations
