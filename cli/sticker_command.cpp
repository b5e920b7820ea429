// sticker JOB --out FILE.bmp | --print QUEUE: the workshop sticker of the job, saved or printed.
#include "cli/commands.h"
#include "cli/jobfile.h"

#include "operations/paperwork.h"
#include "platform/clock.h"
#include "sticker/stickerrender.h"

namespace kalibr::cli {

namespace {

// A function-local static, so addOptions and the isSet and value calls in run all use the same
// option object, built on the first call.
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

// The constructor only fills the texts and counts the help shows; run does the work once the
// parser has read the arguments.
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

    // Both branches produce the sticker's picture, the print branch drawing the preview picture
    // right here.
    bool needsFonts() const override { return true; }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The settings file of the job."));
        parser.addOption(outOption());
        parser.addOption(printOption());
    }

    int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) override {
        // Checked before the job is opened, so wrong usage reads no file.
        if (parser.isSet(outOption()) && parser.isSet(printOption()))
            return usageError(QStringLiteral("sticker: --out and --print go one at a time"));
        // A job that cannot be opened ends the command with WrongUsage.
        auto job = openJob(positional[0], out);
        if (!job)
            return WrongUsage;
        // Showing the sticker tab fills it from the settings tab, with today's date.
        job::fillStickerTab(*job, platform::today());
        if (parser.isSet(printOption())) {
            // What the window prints after "Просмотр": the preview picture as it draws it.
            const operations::Outcome outcome = operations::printSticker(
                sticker::StickerPreviewPicture(job::stickerFields(*job)), {parser.value(printOption())});
            // The outcome is shown first and its status becomes the exit code; the queue and
            // job_id keys are added only on Done, for example queue "office" and the job number
            // the print returned.
            const int status = out.show(outcome);
            if (outcome.status == operations::Status::Done) {
                out.result(QStringLiteral("queue"), outcome.printQueue,
                           QStringLiteral("queue: ") + outcome.printQueue);
                out.result(QStringLiteral("job_id"), outcome.printJobId,
                           QStringLiteral("job_id: ") + QString::number(outcome.printJobId));
            }
            return status;
        }
        // Without --out, value() gives an empty text and saveSticker receives that.
        const operations::Outcome outcome = operations::saveSticker(*job, parser.value(outOption()));
        const int status = out.show(outcome);
        if (outcome.status == operations::Status::Done)
            out.result(QStringLiteral("file"), outcome.file, outcome.file);
        return status;
    }
};

} // namespace

std::unique_ptr<Command> makeStickerCommand() {
    return std::make_unique<StickerCommand>();
}

} // namespace kalibr::cli
