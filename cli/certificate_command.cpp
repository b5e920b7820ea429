// certificate JOB --out FILE: the calibration certificate filled as "Сформировать документ" fills it,
// in an office of its own with no window, and saved as FILE.
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/jobfile.h"
#include "cli/tachograph.h"

#include "certificate/certificate.h"
#include "core/errors.h"
#include "office/automation.h"
#include "office/wordserverplugin.h"
#include "platform/files.h"
#include "platform/programfolder.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace kalibr::cli {

namespace {

const QCommandLineOption& outOption() {
    static const QCommandLineOption option(QStringLiteral("out"),
                                           QStringLiteral("The file to save: .odt, .docx, .doc or .pdf."),
                                           QStringLiteral("FILE"));
    return option;
}

// The office of this command: started with no window, its profile in a folder of its own and its pipe
// named after it, so it never meets an office the technician has open; ended, and its profile removed,
// when the command ends.
class PrivateOffice {
public:
    bool start(Output& out) {
        // Ctrl+C during the office's start ends the start at its next step.
        office::automation::setStopCheck([] { return interrupted(); });
        if (!profile_.isValid() || !office::ensureWordServer() ||
            !office::usePrivateOffice(profile_.path())) {
            out.message(QStringLiteral("Для заключения нужен LibreOffice Writer (пакет libreoffice-writer): "
                                       "модуль текстового редактора не загрузился."));
            return false;
        }
        return true;
    }
    ~PrivateOffice() {
        office::releaseWordServerPlugin();
        office::automation::setStopCheck({});
    }

private:
    QTemporaryDir profile_;
};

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
            "window and a profile of its own, and is ended afterwards.\nJSON keys: file.");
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
        // The office writes what it is given: a device, a FIFO or a folder is refused before it starts.
        if (const auto replaceable = platform::checkReplaceable(file); !replaceable) {
            out.message(replaceable.error());
            return OutputFailed;
        }
        // Showing the certificate tab fills it from the settings and sticker tabs.
        job::fillCertificateTab(*job);
        const certificate::CertificateInputs inputs = job::certificateInputs(*job);
        // Ctrl+C (or SIGTERM) while the office works is only noted: the document is finished and saved,
        // the office of this command ended, and then the command stops with 130.
        catchInterrupts();
        PrivateOffice office;
        if (!office.start(out))
            return unlessInterrupted(OutputFailed);
        try {
            certificate::saveCertificate(inputs, platform::programFolder(), file);
        } catch (const core::Error& error) {
            out.message(error.message());
            return unlessInterrupted(OutputFailed);
        }
        if (interrupted())
            return Interrupted;
        const QString saved = QFileInfo(file).absoluteFilePath();
        out.result(QStringLiteral("file"), saved, saved);
        return Done;
    }
};

} // namespace

std::unique_ptr<Command> makeCertificateCommand() {
    return std::make_unique<CertificateCommand>();
}

} // namespace kalibr::cli
