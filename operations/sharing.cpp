#include "sharing.h"

#include "records/sender.h"
#include "records/setting.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace kalibr::operations {

namespace {

// The sender, shared by the window's thread, the operation's worker thread and the command's only one.
struct Sharing {
    std::mutex mutex;
    std::unique_ptr<records::Sender> sender;
};

Sharing& sharing() {
    static Sharing* const shared = new Sharing; // never destroyed: a record may be appended at any end
    return *shared;
}

bool databaseNamed() {
    const auto setting = records::databaseSetting();
    return !setting || !setting->isEmpty(); // a setting that cannot be read is said by the pass
}

} // namespace

void startSharing(std::function<void(const records::Problem&)> onProblem) {
    std::unique_ptr<records::Sender> previous;
    {
        const std::lock_guard<std::mutex> lock(sharing().mutex);
        previous = std::move(sharing().sender);
    }
    // Ended outside the lock; a pass under way is not waited for (it may be in a name lookup): it stops
    // at its next bound on its own thread, and the new sender's first pass waits for the queue's lock.
    previous.reset();
    if (!databaseNamed())
        return;
    auto sender = std::make_unique<records::Sender>();
    sender->setProblemHandler(std::move(onProblem));
    sender->start();
    const std::lock_guard<std::mutex> lock(sharing().mutex);
    sharing().sender = std::move(sender);
}

void stopSharing() {
    std::unique_ptr<records::Sender> sender;
    {
        const std::lock_guard<std::mutex> lock(sharing().mutex);
        sender = std::move(sharing().sender);
    }
    sender.reset(); // never waits for a pass under way
}

void recordAppended() {
    const std::lock_guard<std::mutex> lock(sharing().mutex);
    if (sharing().sender)
        sharing().sender->poke();
}

records::Sender* sharingSender() {
    const std::lock_guard<std::mutex> lock(sharing().mutex);
    return sharing().sender.get();
}

std::optional<QString> awaitShared(const Outcome& outcome, std::chrono::milliseconds limit) {
    QStringList ids;
    for (const KeptRecord& kept : outcome.records)
        if (kept.appended && !kept.record.recordId.isEmpty())
            ids << kept.record.recordId;
    if (ids.isEmpty())
        return std::nullopt;
    const auto setting = records::databaseSetting();
    if (!setting)
        return setting.error();
    if (setting->isEmpty())
        return std::nullopt;

    const auto deadline = records::Clock::now() + limit;
    records::Sender* sender = nullptr;
    int pass = 0;
    {
        const std::lock_guard<std::mutex> lock(sharing().mutex);
        if (!sharing().sender) {
            try {
                sharing().sender = std::make_unique<records::Sender>();
                sharing().sender->start();
            } catch (const std::system_error&) {
                sharing().sender.reset();
                return QStringLiteral("Общий журнал: запись не отправлена (нет потока для отправки); она "
                                      "осталась в очереди и будет отправлена позже.");
            }
        }
        sender = sharing().sender.get();
        pass = sender->poke();
    }
    const bool passEnded = sender->waitForPass(pass, deadline);
    const records::PassResult result = sender->lastPass();
    // The command ends next: an idle sender's thread is ended here, one still in a pass is not waited
    // for, whatever it still does.
    {
        const std::lock_guard<std::mutex> lock(sharing().mutex);
        if (sharing().sender.get() == sender)
            sharing().sender.reset();
    }
    // Rows that cannot be sent, set aside by that pass: named once, here, before what became of the
    // command's own records.
    QStringList said;
    if (passEnded)
        for (const records::SetAsideRow& row : result.newlySetAside)
            said << records::setAsideWarning(row);
    const auto saying = [&said](const std::optional<QString>& text) -> std::optional<QString> {
        if (text)
            said << *text;
        return said.isEmpty() ? std::nullopt : std::optional<QString>(said.join(u'\n'));
    };
    // Sent, by that pass or by another program that held the queue meanwhile.
    if (passEnded && !result.problem && !records::anyQueued(ids))
        return saying(std::nullopt);
    const std::optional<records::Problem>& problem = passEnded ? result.problem : std::nullopt;
    if (problem && problem->needsTheWorkshop())
        return saying(problem->text());
    return saying(
        QStringLiteral("Общий журнал: запись не отправлена за %1 с (%2); она осталась в очереди и будет "
                       "отправлена позже, при следующей работе программы или командой orlix-kalibr "
                       "records sync.")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count())
            .arg(problem && !problem->detail.isEmpty() ? problem->detail
                                                       : QStringLiteral("сервер базы данных не ответил")));
}

} // namespace kalibr::operations
