#include "paperwork.h"

#include "certificate/certificate.h"
#include "core/captions.h"
#include "core/errors.h"
#include "core/fieldtext.h"
#include "office/automation.h"
#include "office/officeprofile.h"
#include "office/wordserverplugin.h"
#include "operations/privateoffice.h"
#include "platform/files.h"
#include "platform/programfolder.h"
#include "sticker/stickerfile.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace kalibr::operations {

namespace {

// An error the technician is shown in the error box: the application's title, the stop icon.
Outcome& failed(Outcome& outcome, const QString& text, Status status = Status::OutputFailed) {
    outcome.messages.push_back({text, {}, Icon::Critical});
    outcome.status = status;
    return outcome;
}

// The name of a job's certificate in its folder, without the extension: its VRN as the sticker's
// picture is named.
core::Result<QString> certificateBaseName(const QString& vrn) {
    if (vrn.isEmpty())
        return core::Failure{QStringLiteral(
            "в задании нет регистрационного номера (VRN), а он служит именем файла заключения")};
    return core::vehicleFileName(vrn);
}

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
    if (const QString notStarted = office.start(); !notStarted.isEmpty())
        return failed(outcome, notStarted);
    try {
        certificate::CertificateMaker maker(platform::programFolder(), office.scratchFolder());
        maker.save(job::certificateInputs(job), file);
    } catch (const core::Error& error) {
        // The office's start abandoned for the stop says so in its own words.
        failed(outcome, error.message());
        return stop.stopRequested() ? stopped() : outcome;
    }
    outcome.file = QFileInfo(file).absoluteFilePath();
    return outcome;
}

CertificatesOutcome saveCertificates(const std::vector<CertificateOrder>& orders, const QString& folder,
                                     qint32 format, const platform::StopToken& stop,
                                     const std::function<void(const QString&)>& beginning) {
    CertificatesOutcome batch;
    // Each job's inputs and name first: one that could not be read, or whose VRN names no file, fails
    // before the office starts.
    struct Planned {
        certificate::CertificateInputs inputs;
        QString baseName;
    };
    std::vector<std::optional<Planned>> plans;
    for (const CertificateOrder& order : orders) {
        MadeCertificate made{order.name, {}, order.failure};
        std::optional<Planned> plan;
        if (order.job && order.failure.isEmpty()) {
            job::Job job = *order.job;
            // Showing the certificate tab fills it from the settings and sticker tabs.
            job::fillCertificateTab(job);
            Planned planned{job::certificateInputs(job), {}};
            if (!order.fileBaseName.isEmpty()) {
                planned.baseName = order.fileBaseName;
                plan = std::move(planned);
            } else if (const auto base = certificateBaseName(planned.inputs.vrn)) {
                planned.baseName = *base;
                plan = std::move(planned);
            } else {
                made.failure = base.error();
            }
        } else if (made.failure.isEmpty()) {
            made.failure = QStringLiteral("задание не прочитано");
        }
        batch.made.push_back(std::move(made));
        plans.push_back(std::move(plan));
    }

    const auto anyPlanned =
        std::any_of(plans.begin(), plans.end(), [](const auto& p) { return p.has_value(); });
    if (anyPlanned && !stop.stopRequested()) {
        const QString absoluteFolder = QFileInfo(folder).absoluteFilePath();
        PrivateOffice office(stop);
        QString unavailable = office.start();
        std::optional<certificate::CertificateMaker> maker;
        if (unavailable.isEmpty()) {
            maker.emplace(platform::programFolder(), office.scratchFolder());
            try {
                maker->start();
            } catch (const core::Error& error) {
                unavailable = error.message();
            }
        }
        for (size_t i = 0; i < plans.size(); ++i) {
            // A stop: the certificate under way is finished, no other is begun.
            if (!plans[i] || stop.stopRequested())
                continue;
            MadeCertificate& made = batch.made[i];
            if (!unavailable.isEmpty()) {
                made.failure = unavailable;
                continue;
            }
            if (beginning)
                beginning(made.name);
            try {
                made.file = maker->saveNew(plans[i]->inputs, absoluteFolder, plans[i]->baseName, format);
            } catch (const core::Error& error) {
                made.failure = error.message();
            }
        }
    }

    bool anyFailed = false, anyLeft = false;
    for (const MadeCertificate& made : batch.made) {
        anyLeft = anyLeft || !made.begun();
        if (made.failure.isEmpty())
            continue;
        anyFailed = true;
        batch.outcome.messages.push_back(
            {QStringLiteral("%1: заключение не сделано: %2").arg(made.name, made.failure),
             {},
             Icon::Critical});
    }
    if (anyLeft) {
        batch.outcome.status = Status::Stopped;
        batch.outcome.stopSignal = stop.signal();
    } else if (anyFailed) {
        batch.outcome.status = Status::OutputFailed;
    }
    return batch;
}

} // namespace kalibr::operations
