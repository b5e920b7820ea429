// certificate JOB --out FILE: the calibration certificate filled as "Сформировать документ" fills it,
// in an office of its own with no window, and saved as FILE.
#include "cli/commands.h"
#include "cli/jobfile.h"

#include "certificate/certificate.h"
#include "operations/paperwork.h"
#include "platform/stop.h"

namespace kalibr::cli {

namespace {

const QCommandLineOption& outOption() {
    static const QCommandLineOption option(QStringLiteral("out"),
                                           QStringLiteral("The file to save: .odt, .docx, .doc or .pdf."),
                                           QStringLiteral("FILE"));
    return option;
}

class CertificateCommand : public Command {
public:
    CertificateCommand() {
        name = QStringLiteral("certificate");
        positionalSyntax = QStringLiteral("JOB");
        positionalCount = 1;
        description =
            QStringLiteral("Saves the calibration certificate, as \"Сформировать документ\" fills it.");
        details = QStringLiteral(
            "The format by FILE's extension: .odt, .docx, .doc, .pdf. The office runs with no\n"
            "window and a profile of its own, and is ended afterwards. Ctrl+C, SIGTERM or SIGHUP while\n"
            "the office starts stops it; a document under way is saved first.\nJSON keys: file.");
        stopsInOrder = true;
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The settings file of the job."));
        parser.addOption(outOption());
    }

    int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) override {
        const QString file = parser.value(outOption());
        if (file.isEmpty())
            return usageError(QStringLiteral("certificate: --out FILE is needed"));
        if (!certificate::saveFormatFor(file))
            return usageError(certificate::unknownFormatMessage(file));
        auto job = openJob(positional[0], out);
        if (!job)
            return WrongUsage;
        // Showing the certificate tab fills it from the settings and sticker tabs.
        job::fillCertificateTab(*job);
        const operations::Outcome outcome =
            operations::saveCertificate(*job, file, platform::programStopToken());
        const int status = out.show(outcome);
        if (outcome.status == operations::Status::Done)
            out.result(QStringLiteral("file"), outcome.file, outcome.file);
        return status;
    }
};

} // namespace

std::unique_ptr<Command> makeCertificateCommand() {
    return std::make_unique<CertificateCommand>();
}

} // namespace kalibr::cli
