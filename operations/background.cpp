#include "background.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace kalibr::operations {

namespace {

// Every work running now, of every Background: the program's end asks them all to stop and waits for
// them a bounded time. Never destroyed: a work left running at the end may still count itself out
// while the process's statics are being destroyed.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    std::vector<std::weak_ptr<std::atomic<bool>>> flags;
};

Registry& registry() {
    static Registry* const shared = new Registry;
    return *shared;
}

void forgetEnded(std::vector<std::weak_ptr<std::atomic<bool>>>& flags) {
    flags.erase(std::remove_if(flags.begin(), flags.end(),
                               [](const std::weak_ptr<std::atomic<bool>>& flag) { return flag.expired(); }),
                flags.end());
}

// Runs a work to its end on the calling thread, then counts it out of its Background and the registry.
void runToEnd(const std::function<void(const StopToken&)>& work, const StopToken& token,
              const std::shared_ptr<detail::Mailbox>& mailbox) {
    try {
        work(token);
    } catch (const std::exception& error) {
        qWarning().noquote() << "a background work ended by an error:" << error.what();
    } catch (...) {
        qWarning().noquote() << "a background work ended by an error";
    }
    if (mailbox) {
        const std::lock_guard<std::mutex> lock(mailbox->mutex);
        --mailbox->running;
        mailbox->ended.notify_all();
    }
}

} // namespace

void StopToken::post(std::function<void()> call) const {
    if (!mailbox_ || !call)
        return;
    const std::lock_guard<std::mutex> lock(mailbox_->mutex);
    // The target is alive while it is named here: the Background clears it under this lock before it
    // deletes it, and a call posted before is then dropped with it.
    if (!mailbox_->target || flag_->load())
        return;
    QMetaObject::invokeMethod(
        mailbox_->target,
        [flag = flag_, call = std::move(call)] {
            if (!flag->load())
                call();
        },
        Qt::QueuedConnection);
}

Background::Background()
    : mailbox_(std::make_shared<detail::Mailbox>()), target_(std::make_unique<QObject>()) {
    mailbox_->target = target_.get();
}

Background::~Background() {
    for (const auto& weak : flags_)
        if (const auto flag = weak.lock())
            flag->store(true);
    {
        const std::lock_guard<std::mutex> lock(mailbox_->mutex);
        mailbox_->target = nullptr;
    }
    target_.reset(); // the hand-backs already posted go with it
}

bool Background::working() const {
    const std::lock_guard<std::mutex> lock(mailbox_->mutex);
    return mailbox_->running > 0;
}

void Background::waitForWork() {
    std::unique_lock<std::mutex> lock(mailbox_->mutex);
    mailbox_->ended.wait(lock, [this] { return mailbox_->running == 0; });
}

WorkHandle Background::start(std::function<void(const StopToken&)> work) {
    StopToken token;
    token.flag_ = std::make_shared<std::atomic<bool>>(false);
    token.mailbox_ = mailbox_;
    forgetEnded(flags_);
    flags_.push_back(token.flag_);
    {
        const std::lock_guard<std::mutex> lock(mailbox_->mutex);
        ++mailbox_->running;
    }
    WorkHandle handle;
    handle.flag_ = token.flag_;
    detail::runDetached(
        token.flag_, [work = std::move(work), token, mailbox = mailbox_] { runToEnd(work, token, mailbox); });
    return handle;
}

namespace detail {

void runDetached(std::shared_ptr<std::atomic<bool>> flag, std::function<void()> work) {
    Registry& all = registry();
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        forgetEnded(all.flags);
        all.flags.push_back(flag);
        ++all.running;
    }
    // The thread ends the work and everything it holds before it counts itself out: once the count is
    // down, it touches nothing but the registry.
    auto held = std::make_shared<std::function<void()>>(std::move(work));
    flag.reset();
    const auto body = [](std::shared_ptr<std::function<void()>> owned) {
        {
            const std::function<void()> work = std::move(*owned);
            owned.reset();
            work();
        }
        Registry& all = registry();
        const std::lock_guard<std::mutex> lock(all.mutex);
        --all.running;
        all.ended.notify_all();
    };
    try {
        std::thread(body, held).detach();
    } catch (const std::system_error&) {
        qWarning().noquote() << "no thread for a background work: it runs on the window's thread";
        body(std::move(held));
    }
}

} // namespace detail

int endBackgroundWork(std::chrono::milliseconds limit) {
    Registry& all = registry();
    std::unique_lock<std::mutex> lock(all.mutex);
    for (const auto& weak : all.flags)
        if (const auto flag = weak.lock())
            flag->store(true);
    all.ended.wait_for(lock, limit, [&] { return all.running == 0; });
    if (all.running > 0)
        qInfo().noquote() << all.running << "background work(s) left to end with the program";
    return all.running;
}

int backgroundWorkRunning() {
    Registry& all = registry();
    const std::lock_guard<std::mutex> lock(all.mutex);
    return all.running;
}

} // namespace kalibr::operations
