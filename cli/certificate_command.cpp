// certificate JOB --out FILE, and certificate JOB... --out-dir DIR [--format F]: the calibration
// certificate filled as "Сформировать документ" fills it, in an office of the command's own with no
// window, and saved; many jobs with one office.
#include "cli/commands.h"
#include "cli/jobfile.h"

#include "certificate/certificate.h"
#include "operations/paperwork.h"
#include "platform/stop.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace kalibr::cli {

namespace {

// Built once as a function-local static, so the same option object is added to the parser in
// addOptions and later asked about with isSet and value; outDirOption and formatOption follow the
// same pattern.
const QCommandLineOption& outOption() {
    static const QCommandLineOption option(
        QStringLiteral("out"), QStringLiteral("The file to save (one JOB): .odt, .docx, .doc or .pdf."),
        QStringLiteral("FILE"));
    return option;
}

const QCommandLineOption& outDirOption() {
    static const QCommandLineOption option(
        QStringLiteral("out-dir"),
        QStringLiteral("The folder to save each JOB's certificate in, named after its VRN."),
        QStringLiteral("DIR"));
    return option;
}

const QCommandLineOption& formatOption() {
    static const QCommandLineOption option(QStringLiteral("format"),
                                           QStringLiteral("With --out-dir: pdf (default), odt, docx or doc."),
                                           QStringLiteral("FORMAT"));
    return option;
}

class CertificateCommand : public Command {
public:
    // positionalCount 1 with morePositional lets execute accept one or more JOB files; the one-JOB
    // rule for --out is checked later in saveOne. stopsInOrder makes execute install the signal
    // handling before run, so a stop lets the certificate under way finish.
    CertificateCommand() {
        name = QStringLiteral("certificate");
        positionalSyntax = QStringLiteral("JOB...");
        positionalCount = 1;
        morePositional = true;
        description =
            QStringLiteral("Saves the calibration certificate, as \"Сформировать документ\" fills it.");
        details = QStringLiteral(
            "With --out FILE, one JOB's certificate in the format of FILE's extension (.odt, .docx,\n"
            ".doc, .pdf), replacing FILE. With --out-dir DIR, each JOB's certificate in DIR, named\n"
            "after its VRN as the sticker is (\"-2\", \"-3\" when the name is taken; no file is\n"
            "replaced), all with one office; a JOB that fails is named with its reason and the\n"
            "others are made (exit status 5 when any failed). Every file is written whole or not at\n"
            "all. Ctrl+C, SIGTERM or SIGHUP while the office starts stops it; the certificate under\n"
            "way is finished and no other begun (130, 143, 129). The office runs with no window and a\n"
            "profile kept in $XDG_CACHE_HOME/velmor-orlix-kalibr, and is ended afterwards.\n"
            "JSON keys: file (--out); certificates, one {job, file} or {job, failure} per JOB begun\n"
            "(--out-dir); messages; exit_status.");
        stopsInOrder = true;
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The settings file of a job."),
                                     QStringLiteral("JOB..."));
        parser.addOption(outOption());
        parser.addOption(outDirOption());
        parser.addOption(formatOption());
    }

    int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) override {
        const bool toFile = parser.isSet(outOption());
        const bool toFolder = parser.isSet(outDirOption());
        // Equal flags mean both options or neither were given; both are the same usage error, so
        // exactly one of saveOne and saveMany runs.
        if (toFile == toFolder)
            return usageError(QStringLiteral("certificate: --out FILE or --out-dir DIR is needed"));
        if (toFile)
            return saveOne(parser, positional, out);
        return saveMany(parser, positional, out);
    }

private:
    // Every usage check comes before the job is opened, so a wrong command line reads no job and
    // saves nothing. The extension decides the format: "cert.pdf" passes saveFormatFor, while a
    // name with an extension it does not know is refused with unknownFormatMessage's text.
    int saveOne(const QCommandLineParser& parser, const QStringList& positional, Output& out) {
        const QString file = parser.value(outOption());
        if (positional.size() != 1)
            return usageError(QStringLiteral("certificate: --out takes one JOB; --out-dir DIR takes many"));
        if (parser.isSet(formatOption()))
            return usageError(QStringLiteral("certificate: --format goes with --out-dir; with --out the "
                                             "format is FILE's extension"));
        if (file.isEmpty())
            return usageError(QStringLiteral("certificate: --out FILE is needed"));
        if (!certificate::saveFormatFor(file))
            return usageError(certificate::unknownFormatMessage(file));
        auto job = openJob(positional[0], out);
        // A job that cannot be opened ends the command with WrongUsage; no message is added here.
        if (!job)
            return WrongUsage;
        // Showing the certificate tab fills it from the settings and sticker tabs.
        job::fillCertificateTab(*job);
        const operations::Outcome outcome =
            operations::saveCertificate(*job, file, platform::programStopToken());
        // The outcome is shown whatever its status; the "file" key is added only when the save
        // reports Done, so a stopped or failed save leaves it out.
        const int status = out.show(outcome);
        if (outcome.status == operations::Status::Done)
            out.result(QStringLiteral("file"), outcome.file, outcome.file);
        return status;
    }

    // The format name is lowercased before lookup, so "PDF" and "pdf" give the same format, while
    // the error message repeats the name as typed. The folder must already exist: it is checked
    // here and never created.
    int saveMany(const QCommandLineParser& parser, const QStringList& positional, Output& out) {
        const QString folder = parser.value(outDirOption());
        const QString formatName =
            parser.isSet(formatOption()) ? parser.value(formatOption()) : QStringLiteral("pdf");
        const std::optional<qint32> format = certificate::saveFormatNamed(formatName.toLower());
        if (!format)
            return usageError(
                QStringLiteral("certificate: --format %1: pdf, odt, docx or doc").arg(formatName));
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return usageError(QStringLiteral("certificate: --out-dir %1: no such folder").arg(folder));

        std::vector<operations::CertificateOrder> orders;
        // Each JOB is read before any certificate is made; a file that cannot be read becomes an
        // order carrying its failure instead of ending the command, so the other jobs are still
        // saved. Each order records its job by absolute path.
        for (const QString& jobFile : positional) {
            operations::CertificateOrder order{QFileInfo(jobFile).absoluteFilePath(), std::nullopt, {}};
            if (auto read = readJob(jobFile))
                order.job = std::move(*read);
            else
                order.failure = read.error();
            orders.push_back(std::move(order));
        }
        // Each time saveCertificates calls back with a job, a progress line with that job and an
        // ellipsis is shown.
        const operations::CertificatesOutcome batch = operations::saveCertificates(
            orders, folder, *format, platform::programStopToken(),
            [&](const QString& job) { out.progress(job + QStringLiteral(" …")); });

        const int status = out.show(batch.outcome);
        QJsonArray list;
        // A certificate that was made gives a {job, file} item and a plain line with its path; a
        // failed one gives {job, failure} and no line. Entries never begun because a stop came
        // first are skipped, so the list has one item per JOB begun.
        for (const operations::MadeCertificate& made : batch.made) {
            if (!made.begun())
                continue; // a stop came first
            QJsonObject item{{QStringLiteral("job"), made.name}};
            if (made.failure.isEmpty()) {
                item.insert(QStringLiteral("file"), made.file);
                out.line(made.file);
            } else {
                item.insert(QStringLiteral("failure"), made.failure);
            }
            list.append(item);
        }
        out.set(QStringLiteral("certificates"), list);
        return status;
    }
};

} // namespace

std::unique_ptr<Command> makeCertificateCommand() {
    return std::make_unique<CertificateCommand>();
}

} // namespace kalibr::cli
