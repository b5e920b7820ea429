// letters [--within DAYS] [--all-stations] [--today YYYY-MM-DD] --out-dir DIR [--format F]: a letter to
// each owner whose vehicles are due for calibration, all with one office.
#include "cli/commands.h"
#include "cli/duerequest.h"

#include "certificate/certificate.h"
#include "operations/letters.h"
#include "platform/stop.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace kalibr::cli {

namespace {

// Builds the same due list as `due` from shared DueOptions, then has operations::makeLetters write
// one letter per owner into an existing folder. Each letter's file or failure is reported.
class LettersCommand : public Command {
public:
    LettersCommand()
        : outDir_(QStringLiteral("out-dir"), QStringLiteral("The folder to save the letters in."),
                  QStringLiteral("DIR")),
          format_(QStringLiteral("format"), QStringLiteral("pdf (default), odt or docx."),
                  QStringLiteral("FORMAT")) {
        name = QStringLiteral("letters");
        description = QStringLiteral("Saves a letter to each owner whose vehicles are due for calibration.");
        details = QStringLiteral(
            "The vehicles are those `due` lists with the same options. One letter per owner (the same\n"
            "owner whatever the case and spacing, at the same address), listing the owner's due\n"
            "vehicles (VRN, VIN, due date, days left), signed with the workshop's details, made from\n"
            "\"Письмо о сроке калибровки - шаблон.dot\" in the program's folder, all with one office.\n"
            "Each is saved in DIR named after the owner (\"_\" for a character a file name cannot\n"
            "hold; \"-2\", \"-3\" when the name is taken; no file is replaced), and journalled as\n"
            "\"Уведомление владельца\" with the VINs it named and its file. Vehicles whose kept job\n"
            "names no owner are named once and get no letter; owners a letter told within the last\n"
            "week are named. Exit status 5 when a letter failed, 6 when its record was not kept.\n"
            "JSON keys: letters, one {owner, owner_address, vins, file} or {owner, ..., failure} per\n"
            "owner begun; without_owner, the vehicles (as `due` gives them) that got none; already_told,\n"
            "the owners told within the last week; messages; exit_status.");
        // Set together with the stop token given to dueList and makeLetters below.
        stopsInOrder = true;
    }

protected:
    // options_ adds the same filtering options `due` has, so both commands select vehicles the
    // same way.
    void addOptions(QCommandLineParser& parser) override {
        options_.add(parser);
        parser.addOption(outDir_);
        parser.addOption(format_);
    }

    // Every check on the arguments comes before any work, so a wrong option never leaves half the
    // letters written.
    int run(const QCommandLineParser& parser, const QStringList&, Output& out) override {
        QString reason;
        const auto request = options_.read(parser, &reason);
        if (!request)
            return usageError(reason);
        const QString folder = parser.value(outDir_);
        if (folder.isEmpty())
            return usageError(QStringLiteral("letters: --out-dir DIR is needed"));
        // The folder has to exist already. A path to a file, or to nothing, is a usage error, not
        // a folder to create.
        if (!QFileInfo(folder).isDir())
            return usageError(QStringLiteral("letters: --out-dir %1: no such folder").arg(folder));
        // The format is lower-cased, so "PDF" or "Docx" is accepted. Without --format it is pdf.
        const QString formatName =
            parser.isSet(format_) ? parser.value(format_).toLower() : QStringLiteral("pdf");
        const std::optional<qint32> format = certificate::saveFormatNamed(formatName);
        // Any name saveFormatNamed does not know is refused, and so is the older document format
        // even when it is known. The message names what is accepted.
        if (!format || *format == certificate::kFormatDocument97)
            return usageError(
                QStringLiteral("letters: --format %1: pdf, odt or docx").arg(parser.value(format_)));

        // A failure to build the due list ends with status 5 before any letter is made. Its
        // messages are said first either way.
        const operations::DueList list = operations::dueList(*request, platform::programStopToken());
        out.messages(list.messages);
        if (!list.failure.isEmpty()) {
            out.message(list.failure);
            return OutputFailed;
        }
        const operations::LettersOutcome made = operations::makeLetters(
            list, folder, *format, platform::programStopToken(),
            [&](const QString& owner) { out.progress(owner + QStringLiteral(" …")); });
        // show() says the outcome's messages and journal state and gives the exit status, which
        // run returns after the JSON is filled in.
        const int status = out.show(made.outcome);
        QJsonArray letters;
        for (const operations::MadeLetter& letter : made.letters) {
            // An owner whose letter was never begun is left out of the list entirely. The
            // already_told and without_owner lists carry such owners.
            if (!letter.begun())
                continue;
            QJsonArray vins;
            for (const operations::DueVehicle& v : letter.vehicles)
                vins.append(v.vin);
            QJsonObject item{{QStringLiteral("owner"), letter.owner},
                             {QStringLiteral("owner_address"), letter.ownerAddress},
                             {QStringLiteral("vins"), vins}};
            // A letter has either a file or a failure. Only a saved file's path is printed as a
            // text-mode result line.
            if (letter.failure.isEmpty()) {
                item.insert(QStringLiteral("file"), letter.file);
                out.line(letter.file);
            } else {
                item.insert(QStringLiteral("failure"), letter.failure);
            }
            letters.append(item);
        }
        QJsonArray withoutOwner;
        for (const operations::DueVehicle& v : made.withoutOwner)
            withoutOwner.append(dueVehicleJson(v));
        out.set(QStringLiteral("letters"), letters);
        out.set(QStringLiteral("without_owner"), withoutOwner);
        out.set(QStringLiteral("already_told"), QJsonArray::fromStringList(made.alreadyTold));
        return status;
    }

private:
    DueOptions options_;
    QCommandLineOption outDir_, format_;
};

} // namespace

std::unique_ptr<Command> makeLettersCommand() {
    return std::make_unique<LettersCommand>();
}

} // namespace kalibr::cli
