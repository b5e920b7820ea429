#include "paperwork.h"

#include "certificate/certificate.h"
#include "core/captions.h"
#include "core/errors.h"
#include "office/automation.h"
#include "office/wordserverplugin.h"
#include "platform/files.h"
#include "platform/programfolder.h"
#include "sticker/stickerfile.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <exception>

namespace kalibr::operations {

namespace {

// An error the technician is shown in the error box: the application's title, the stop icon.
Outcome& failed(Outcome& outcome, const QString& text, Status status = Status::OutputFailed) {
    outcome.messages.push_back({text, {}, Icon::Critical});
    outcome.status = status;
    return outcome;
}

// The office of one saved certificate: started with no window, its profile in a folder of its own and
// its pipe named after it, so that it never meets an office the technician has open; ended, and its
// profile removed, when the certificate is done, whatever ended it.
// The office's own long waits (its start) look at the operation's stop token.
class PrivateOffice {
public:
    explicit PrivateOffice(const platform::StopToken& stop) {
        office::automation::setStopCheck([stop] { return stop.stopRequested(); });
    }
    bool start() {
        return profile_.isValid() && office::ensureWordServer() && office::usePrivateOffice(profile_.path());
    }
    ~PrivateOffice() {
        office::releaseWordServerPlugin();
        office::automation::setStopCheck({});
    }

private:
    QTemporaryDir profile_;
};

} // namespace

Outcome saveSticker(const job::Job& job, const QString& path) {
    Outcome outcome;
    const sticker::TStickerFields fields = job::stickerFields(job);
    QString target = path;
    if (target.isEmpty()) {
        // As the window saves it: named after the VRN, in the program's folder; a VRN that cannot name a
        // file there is refused before anything is drawn.
        const auto named =
            sticker::stickerFilePath(platform::programFolder(), QString::fromStdU16String(fields.VRN));
        if (!named) {
            outcome.messages.push_back({named.error(), core::attentionCaption(), Icon::Warning});
            outcome.status = Status::OutputFailed;
            return outcome;
        }
        target = *named;
    }
    if (const auto saved = sticker::saveStickerFile(fields, target); !saved)
        return failed(outcome, saved.error());
    outcome.file = target;
    if (path.isEmpty())
        outcome.messages.push_back({sticker::stickerSavedText(), core::attentionCaption(), Icon::None});
    return outcome;
}

Outcome printSticker(const QImage& preview, const sticker::StickerPrintJob& target) {
    Outcome outcome;
    const auto printed = sticker::printStickerPreview(preview, target);
    if (!printed)
        return failed(outcome, printed.error());
    outcome.printQueue = printed->queue;
    outcome.printJobId = printed->jobId;
    return outcome;
}

Outcome showCertificate(const job::Job& job) {
    Outcome outcome;
    try {
        // Where the tab's warm-up could not load the office's server (or the tab was never shown).
        office::ensureWordServer();
        certificate::fillCertificate(job::certificateInputs(job), platform::programFolder());
    } catch (const core::Error& error) {
        failed(outcome, error.message());
    } catch (const std::exception& error) {
        failed(outcome, QString::fromLocal8Bit(error.what()));
    }
    return outcome;
}

Outcome saveCertificate(const job::Job& job, const QString& file, const platform::StopToken& stop) {
    Outcome outcome;
    const auto stopped = [&]() -> Outcome& {
        outcome.status = Status::Stopped;
        outcome.stopSignal = stop.signal();
        return outcome;
    };
    if (stop.stopRequested())
        return stopped();
    // The office writes what it is given: a device, a FIFO or a folder is refused before it starts.
    if (const auto replaceable = platform::checkReplaceable(file); !replaceable)
        return failed(outcome, replaceable.error());
    PrivateOffice office(stop);
    if (!office.start())
        return failed(outcome,
                      QStringLiteral("Для заключения нужен LibreOffice Writer (пакет libreoffice-writer): "
                                     "модуль текстового редактора не загрузился."));
    try {
        certificate::saveCertificate(job::certificateInputs(job), platform::programFolder(), file);
    } catch (const core::Error& error) {
        // The office's start abandoned for the stop says so in its own words.
        failed(outcome, error.message());
        return stop.stopRequested() ? stopped() : outcome;
    }
    outcome.file = QFileInfo(file).absoluteFilePath();
    return outcome;
}

} // namespace kalibr::operations
