// certificate JOB --out FILE, and certificate JOB... --out-dir DIR [--format F]: the calibration
// certificate filled as "Сформировать документ" fills it, in an office of the command's own with no
// window, and saved; many jobs with one office.
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/jobfile.h"
#include "cli/tachograph.h"

#include "certificate/certificate.h"
#include "core/errors.h"
#include "office/automation.h"
#include "office/officeprofile.h"
#include "office/wordserverplugin.h"
#include "platform/programfolder.h"
#include "sticker/stickerfile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace kalibr::cli {

namespace {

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

// The office of this command: started with no window, with the command line's kept profile (or a
// temporary one while another command holds it), and ended when the command ends, whatever ends it
// but SIGKILL; its sockets and temporary files go with it.
class CommandOffice {
public:
    ~CommandOffice() {
        office::releaseWordServerPlugin();
        office::automation::setStopCheck({});
    }
    bool start(Output& out) {
        QString reason;
        profile_ = office::OfficeProfileLease::take(&reason);
        if (!profile_) {
            out.message(reason);
            return false;
        }
        // Ctrl+C during the office's start ends the start at its next step.
        office::automation::setStopCheck([] { return interrupted(); });
        if (!office::ensureWordServer() || !office::usePrivateOffice(profile_->path())) {
            out.message(QStringLiteral("Для заключения нужен LibreOffice Writer (пакет libreoffice-writer): "
                                       "модуль текстового редактора не загрузился."));
            return false;
        }
        return true;
    }
    QString scratchFolder() const { return profile_->scratchFolder(); }

private:
    std::unique_ptr<office::OfficeProfileLease> profile_;
};

// The name of a job's certificate: its VRN, as the sticker's file is named (the sticker's rule).
core::Result<QString> certificateBaseName(const QString& folder, const QString& vrn) {
    const auto path = sticker::stickerFilePath(folder, vrn);
    if (!path) {
        if (vrn.isEmpty())
            return core::Failure{QStringLiteral("в задании нет регистрационного номера (VRN), а он служит "
                                                "именем файла заключения")};
        return core::Failure{
            QStringLiteral("регистрационный номер «%1» нельзя использовать как имя файла: "
                           "в нём не должно быть символа «/», и он не может быть «.» или «..»")
                .arg(QString(vrn).replace(QChar(u'\0'), QStringLiteral("\\0")))};
    }
    return QFileInfo(*path).completeBaseName();
}

class CertificateCommand : public Command {
public:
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
            "all. Ctrl+C finishes the certificate under way and stops (130). The office runs with\n"
            "no window and a profile kept in $XDG_CACHE_HOME/velmor-orlix-kalibr, and is ended\n"
            "afterwards.\n"
            "JSON keys: file (--out); certificates, one {job, file} or {job, failure} per JOB\n"
            "(--out-dir).");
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
        if (toFile == toFolder)
            return usageError(QStringLiteral("certificate: --out FILE or --out-dir DIR is needed"));
        if (toFile)
            return saveOne(parser, positional, out);
        return saveMany(parser, positional, out);
    }

private:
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
        if (!job)
            return WrongUsage;
        // Showing the certificate tab fills it from the settings and sticker tabs.
        job::fillCertificateTab(*job);
        const certificate::CertificateInputs inputs = job::certificateInputs(*job);
        // Ctrl+C (or SIGTERM, SIGHUP) while the office works is only noted: the document is finished
        // and saved, the office of this command ended, and then the command stops with 130.
        catchInterrupts();
        CommandOffice office;
        if (!office.start(out))
            return unlessInterrupted(OutputFailed);
        certificate::CertificateMaker maker(platform::programFolder(), office.scratchFolder());
        try {
            maker.save(inputs, file);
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
        const QString outFolder = QFileInfo(folder).absoluteFilePath();

        // Each job read first: one that cannot be read, or whose VRN names no file, fails at once.
        struct Entry {
            QString job;
            certificate::CertificateInputs inputs;
            QString baseName;
            QString file;
            QString failure;
            bool done = false;
        };
        std::vector<Entry> entries;
        for (const QString& jobFile : positional) {
            Entry entry;
            entry.job = QFileInfo(jobFile).absoluteFilePath();
            const auto read = readJob(jobFile);
            if (!read) {
                entry.failure = read.error();
            } else {
                job::Job job = *read;
                job::fillCertificateTab(job);
                entry.inputs = job::certificateInputs(job);
                const auto base = certificateBaseName(outFolder, entry.inputs.vrn);
                if (base)
                    entry.baseName = *base;
                else
                    entry.failure = base.error();
            }
            entry.done = !entry.failure.isEmpty();
            entries.push_back(std::move(entry));
        }

        auto fail = [&](Entry& entry, const QString& reason) {
            entry.failure = reason;
            entry.done = true;
        };
        catchInterrupts();
        const bool anyToMake =
            std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.failure.isEmpty(); });
        if (anyToMake) {
            CommandOffice office;
            if (!office.start(out)) {
                for (Entry& entry : entries)
                    if (!entry.done)
                        fail(entry, QStringLiteral("текстовый редактор недоступен"));
            } else {
                certificate::CertificateMaker maker(platform::programFolder(), office.scratchFolder());
                QString startFailure;
                try {
                    maker.start();
                } catch (const core::Error& error) {
                    startFailure = error.message();
                    if (!interrupted())
                        out.message(startFailure);
                }
                for (Entry& entry : entries) {
                    // Ctrl+C: the certificate under way is finished, no other is begun.
                    if (entry.done || interrupted())
                        continue;
                    if (!startFailure.isEmpty()) {
                        fail(entry, startFailure);
                        continue;
                    }
                    out.progress(QStringLiteral("%1 …").arg(entry.job));
                    try {
                        entry.file = maker.saveNew(entry.inputs, outFolder, entry.baseName, *format);
                        entry.done = true;
                    } catch (const core::Error& error) {
                        fail(entry, error.message());
                    }
                }
            }
        }

        QJsonArray list;
        bool anyFailed = false;
        for (const Entry& entry : entries) {
            if (!entry.done)
                continue; // not begun: Ctrl+C came first
            QJsonObject item{{QStringLiteral("job"), entry.job}};
            if (entry.failure.isEmpty()) {
                item.insert(QStringLiteral("file"), entry.file);
                out.line(entry.file);
            } else {
                anyFailed = true;
                item.insert(QStringLiteral("failure"), entry.failure);
                out.message(QStringLiteral("%1: заключение не сделано: %2").arg(entry.job, entry.failure));
            }
            list.append(item);
        }
        out.set(QStringLiteral("certificates"), list);
        if (interrupted())
            return Interrupted;
        return anyFailed ? OutputFailed : Done;
    }
};

} // namespace

std::unique_ptr<Command> makeCertificateCommand() {
    return std::make_unique<CertificateCommand>();
}

} // namespace kalibr::cli
