// read-gsm [--port PORT] [--into JOB] [--show-secrets]: the tachograph's GSM settings, read as "Считать"
// reads them.
#include "cli/commands.h"
#include "cli/jobfile.h"
#include "cli/tachograph.h"

#include "device/gsm_block.h"
#include "operations/deviceoperations.h"
#include "platform/files.h"
#include "platform/stop.h"
#include "settings/settings_io.h"

#include <QFile>

namespace kalibr::cli {

namespace {

const QCommandLineOption& intoOption() {
    static const QCommandLineOption option(
        QStringLiteral("into"),
        QStringLiteral(
            "Writes the settings read into the GSM lines of this job, every other line unchanged."),
        QStringLiteral("JOB"));
    return option;
}

const QCommandLineOption& showSecretsOption() {
    static const QCommandLineOption option(
        QStringLiteral("show-secrets"),
        QStringLiteral("Shows the login and password of the connection string as read; without it they "
                       "are shown masked, \"***\". --into writes them into the job as read either way."));
    return option;
}

class ReadGsmCommand : public Command {
public:
    ReadGsmCommand() {
        name = QStringLiteral("read-gsm");
        description = QStringLiteral("Reads the tachograph's GSM settings, as \"Считать\".");
        details =
            QStringLiteral("JSON keys: server_address, server_port, connection_string, transfer_interval_s, "
                           "storage_interval_s. The connection string's login and password are shown "
                           "masked unless --show-secrets is given.");
        stopsInOrder = true;
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addOption(portOption());
        parser.addOption(intoOption());
        parser.addOption(showSecretsOption());
    }

    int run(const QCommandLineParser& parser, const QStringList&, Output& out) override {
        const auto port = portOf(parser);
        if (!port)
            return usageError(port.error());
        // The job is read before the tachograph is asked: a job that cannot take the settings costs no
        // exchange.
        const QString into = parser.value(intoOption());
        if (into == QLatin1String("-"))
            return usageError(QStringLiteral("read-gsm: --into names the job file the settings go into; "
                                             "\"-\" is no file (the settings are on standard output "
                                             "without --into)"));
        if (!into.isEmpty() && !openJob(into, out))
            return WrongUsage;

        const operations::Outcome outcome =
            operations::readGsm({*port, std::nullopt, device::AbsentPort::Named},
                                platform::programStopToken(), searchProgress(out));
        const int status = out.show(outcome);
        if (!outcome.gsm)
            return status;
        const device::GsmFields& f = *outcome.gsm;
        out.result(QStringLiteral("server_address"), f.serverAddress,
                   QStringLiteral("server_address: ") + f.serverAddress);
        out.result(QStringLiteral("server_port"), f.serverPort,
                   QStringLiteral("server_port: ") + f.serverPort);
        // The operator's login and password go to a terminal or a script's log only when asked for, as
        // the journal and the log never hold them.
        const QString connection = parser.isSet(showSecretsOption())
                                       ? f.connectionString
                                       : device::maskConnectionString(f.connectionString);
        out.result(QStringLiteral("connection_string"), connection,
                   QStringLiteral("connection_string: ") + connection);
        out.result(QStringLiteral("transfer_interval_s"), f.transferInterval.toInt(),
                   QStringLiteral("transfer_interval_s: ") + f.transferInterval);
        out.result(QStringLiteral("storage_interval_s"), f.storageInterval.toInt(),
                   QStringLiteral("storage_interval_s: ") + f.storageInterval);
        if (!into.isEmpty())
            if (const int written = writeInto(into, f, out); written != Done)
                return written;
        return status;
    }

private:
    // The five GSM lines of the job replaced, the file replaced whole; every other byte stays.
    static int writeInto(const QString& fileName, const device::GsmFields& f, Output& out) {
        // Read again as it is now, as a regular file only, without waiting on the open.
        const platform::FileRead file = platform::readRegularFile(fileName, settings::kMaxFileBytes);
        if (file.outcome != platform::FileRead::Outcome::Read) {
            out.message(
                QStringLiteral("Не удалось прочитать файл «%1»: %2.")
                    .arg(fileName, file.reason.isEmpty() ? QStringLiteral("файл изменился") : file.reason));
            return OutputFailed;
        }
        const QByteArray& bytes = file.bytes;
        // The lines the settings go into when read, as the window's fields take them.
        job::Job read;
        job::setGsmFields(read, f);
        QMap<int, QString> lines;
        for (const job::Line line : {job::ServerAddress, job::ServerPort, job::ConnectionString,
                                     job::TransferInterval, job::StorageInterval})
            lines.insert(line, read[line]);
        const auto replaced = settings::replaceLines(bytes, lines);
        if (!replaced) {
            out.message(replaced.error());
            return OutputFailed;
        }
        if (const auto written = platform::writeFileWhole(fileName, *replaced); !written) {
            out.message(written.error());
            return OutputFailed;
        }
        return Done;
    }
};

} // namespace

std::unique_ptr<Command> makeReadGsmCommand() {
    return std::make_unique<ReadGsmCommand>();
}

} // namespace kalibr::cli
