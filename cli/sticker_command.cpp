// sticker JOB --out FILE.bmp | --print QUEUE: the workshop sticker of the job, saved or printed.
#include "cli/commands.h"
#include "cli/jobfile.h"

#include "platform/clock.h"
#include "platform/programfolder.h"
#include "sticker/stickerfile.h"
#include "sticker/stickerprint.h"
#include "sticker/stickerrender.h"

namespace kalibr::cli {

namespace {

const QCommandLineOption& outOption() {
    static const QCommandLineOption option(
        QStringLiteral("out"),
        QStringLiteral(
            "The BMP file to write; without --out and --print, <VRN>.bmp in the program's folder."),
        QStringLiteral("FILE"));
    return option;
}

const QCommandLineOption& printOption() {
    static const QCommandLineOption option(
        QStringLiteral("print"), QStringLiteral("The CUPS queue to print to."), QStringLiteral("QUEUE"));
    return option;
}

class StickerCommand : public Command {
public:
    StickerCommand() {
        name = QStringLiteral("sticker");
        positionalSyntax = QStringLiteral("JOB");
        positionalCount = 1;
        description =
            QStringLiteral("Saves the full-size sticker as \"Сохранить\" on the sticker tab, or prints it.");
        details = QStringLiteral(
            "The sticker of today, byte for byte the file the window saves for the job; --print\n"
            "prints what the window prints after \"Просмотр\" to the CUPS queue.\n"
            "JSON keys: file (--out), queue and job_id (--print).");
    }

    bool needsFonts() const override { return true; }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The settings file of the job."));
        parser.addOption(outOption());
        parser.addOption(printOption());
    }

    int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) override {
        if (parser.isSet(outOption()) && parser.isSet(printOption()))
            return usageError(QStringLiteral("sticker: --out and --print go one at a time"));
        auto job = openJob(positional[0], out);
        if (!job)
            return WrongUsage;
        // Showing the sticker tab fills it from the settings tab, with today's date.
        job::fillStickerTab(*job, platform::today());
        const sticker::TStickerFields fields = job::stickerFields(*job);
        if (parser.isSet(printOption())) {
            // What the window prints after "Просмотр": the preview picture, by the sticker's print module.
            const auto printed = sticker::printStickerPreview(sticker::StickerPreviewPicture(fields),
                                                              {parser.value(printOption())});
            if (!printed) {
                out.message(printed.error());
                return OutputFailed;
            }
            out.result(QStringLiteral("queue"), printed->queue, QStringLiteral("queue: ") + printed->queue);
            out.result(QStringLiteral("job_id"), printed->jobId,
                       QStringLiteral("job_id: ") + QString::number(printed->jobId));
            return Done;
        }
        QString path = parser.value(outOption());
        if (path.isEmpty()) {
            // As the window saves it: named after the VRN, in the program's folder.
            const auto named =
                sticker::stickerFilePath(platform::programFolder(), QString::fromStdU16String(fields.VRN));
            if (!named) {
                out.message(named.error());
                return OutputFailed;
            }
            path = *named;
        }
        if (const auto saved = sticker::saveStickerFile(fields, path); !saved) {
            out.message(saved.error());
            return OutputFailed;
        }
        out.result(QStringLiteral("file"), path, path);
        return Done;
    }
};

} // namespace

std::unique_ptr<Command> makeStickerCommand() {
    return std::make_unique<StickerCommand>();
}

} // namespace kalibr::cli
