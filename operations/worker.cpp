/*
 * Runs one operation at a time on the background thread, then hands its outcome back through done
 * and emits finished. Any exception the work throws becomes an OutputFailed outcome with a
 * critical message. So done gets an outcome even when the work throws.
 */
#include "worker.h"

#include "core/errors.h"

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
        // An exception of no known type carries no text, so the message is empty.
        return escaped(QString());
    }
}

} // namespace

Worker::Worker(QObject* parent) : QObject(parent) {}

Worker::~Worker() {
    // A device operation's every wait is bounded: it is waited for, so that what it keeps is whole.
    background_.waitForWork();
}

bool Worker::start(Work work, Done done) {
    if (running_)
        return false;
    running_ = true;
    background_.run<Outcome>([work = std::move(work)](const StopToken&) { return runCatching(work); },
                             [this, done = std::move(done)](Outcome outcome) {
                                 // running_ is cleared before done runs, so done may start the
                                 // next operation.
                                 running_ = false;
                                 done(outcome);
                                 emit finished();
                             });
    return true;
}

} // namespace kalibr::operations
