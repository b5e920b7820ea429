// orlix-kalibr as a script uses it: one JSON object for every outcome, options wherever they stand, the
// journal under stable keys, a job piped in, the ports as a search sees them, and the completion of
// its words in bash. The real built program, in a process of its own with no display.
#include "clisupport.h"
#include "device/frames.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalibr::test {
namespace {

struct CliManners : ::testing::Test {
    PortsFolder ports; // every COM absent unless a test puts something there
    CliFolder cli;
};

// Standard output holds exactly one JSON object on one line, with exit_status (the process's own) and
// messages always there.
QJsonObject expectOneObject(const CliRun& run) {
    EXPECT_EQ(run.out.count(u'\n'), 1) << qPrintable(run.out);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(run.out);
    const QJsonObject object = document.object();
    EXPECT_EQ(object.value(QStringLiteral("exit_status")).toInt(-1), run.exitCode);
    EXPECT_TRUE(object.value(QStringLiteral("messages")).isArray()) << qPrintable(run.out);
    return object;
}

TEST_F(CliManners, EveryOutcomeUnderJsonIsOneObjectWithItsStatusAndMessages) {
    const QString job = cli.job(sampleJob());
    const struct {
        const char* what;
        QStringList arguments;
        int status;
        QString message; // a part of the first message; empty: no message
    } cases[] = {
        {"no command", {"--json"}, 1, "a command is needed"},
        {"unknown command", {"--json", "frobnicate"}, 1, "no command \"frobnicate\""},
        {"unknown option after the command", {"search", "--colour", "--json"}, 1, "colour"},
        {"unknown option before it", {"--json", "--colour", "search"}, 1, "colour"},
        {"bad --port", {"search", "--port", "COM43", "--json"}, 1, "--port COM43"},
        {"bad date", {"journal", "--since", "15.03.2025", "--json"}, 1, "--since 15.03.2025"},
        {"--log without a file", {"--json", "--log"}, 1, "--log needs a file"},
        {"JOB missing", {"write-gsm", "--json"}, 1, "missing JOB"},
        {"JOB not there", {"write-gsm", cli.file("none.txt"), "--json"}, 1, settings::fileNotFoundMessage()},
        {"dry run without the list number",
         {"write-calibration", job, "--dry-run", "--json"},
         2,
         "--skzi-list-number"},
        {"no tachograph", {"--json", "search"}, 3, device::deviceNotFoundText()},
        {"a port that is not there", {"read-gsm", "--port", "COM9", "--json"}, 3, "COM 9 ("},
        {"version", {"--version", "--json"}, 0, {}},
        {"help", {"help", "search", "--json"}, 0, {}},
        {"journal", {"journal", "--json"}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = cli.run(c.arguments);
        EXPECT_EQ(run.exitCode, c.status) << qPrintable(run.err);
        const QJsonObject object = expectOneObject(run);
        const QStringList messages = object.value(QStringLiteral("messages")).toVariant().toStringList();
        if (c.message.isEmpty())
            continue;
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages[0].contains(c.message)) << qPrintable(messages[0]);
        // A refused port is named with its device and the system's reason, in one message.
        if (c.status == 3 && c.message.startsWith(u"COM")) {
            EXPECT_TRUE(messages[0].startsWith(device::portOpenErrorText()) &&
                        messages[0].contains(ports.entry(9)))
                << qPrintable(messages[0]);
        }
    }
    // The help and the version are results, in the object as in text.
    EXPECT_TRUE(cli.run({"--json", "help", "search"})
                    .json()[QStringLiteral("help")]
                    .toString()
                    .startsWith(QStringLiteral("Usage: orlix-kalibr search")));
    EXPECT_EQ(cli.run({"--version", "--json"}).json()[QStringLiteral("version")].toString(),
              QStringLiteral(KALIBR_VERSION));
}

TEST_F(CliManners, OptionsStandBeforeOrAfterTheCommand) {
    TachographSim sim(ports, 5);
    const QString log = cli.file("x.log");
    for (const QStringList& arguments :
         {QStringList{"--json", "--log", log, "search"}, QStringList{"--port", "5", "--json", "search"},
          QStringList{"search", "--json", "--port", "COM5"}, QStringList{"--port=5", "search", "--json"},
          QStringList{"--json", "search", "--log", log}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CliRun run = cli.run(arguments);
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_EQ(expectOneObject(run)[QStringLiteral("port")].toString(), QStringLiteral("COM5"));
    }
    EXPECT_TRUE(readFile(log).contains("COM5")) << "the log before the command was kept";
    EXPECT_FALSE(QFileInfo::exists(cli.file("search"))) << "the command was taken for a file";
}

TEST_F(CliManners, JournalRecordsHaveStableAsciiKeysThatTheManualPageLists) {
    TachographSim sim(ports, 5, {QStringLiteral("--number"), QStringLiteral("12345678")});
    ASSERT_EQ(cli.run({"search"}).exitCode, 0);
    const CliRun run = cli.run({"journal", "--json"});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    const QJsonArray records = expectOneObject(run)[QStringLiteral("records")].toArray();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject record = records[0].toObject();
    EXPECT_EQ(record.size(), journal::columnNames().size() + 1)
        << "one key a column and the digest, none twice";
    EXPECT_EQ(record[QStringLiteral("operation")].toString(),
              journal::operationName(journal::Operation::Search));
    EXPECT_EQ(record[QStringLiteral("port")].toString(), QStringLiteral("COM 5"));
    EXPECT_EQ(record[QStringLiteral("tachograph_number")].toString(), QStringLiteral("12345678"));
    EXPECT_FALSE(record[QStringLiteral("recorded_at")].toString().isEmpty());
    for (const char* key : {"vin", "vrn", "result"})
        EXPECT_TRUE(record.contains(QLatin1String(key))) << key;

    const QString manual = QString::fromUtf8(readFile(QStringLiteral(KALIBR_MAN_PAGE)));
    ASSERT_FALSE(manual.isEmpty());
    static const QRegularExpression ascii(QStringLiteral("^[a-z][a-z_]*$"));
    for (const QString& key : record.keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(ascii.match(key).hasMatch());
        EXPECT_FALSE(key.startsWith(QStringLiteral("column_"))) << "a column without its key";
        EXPECT_TRUE(manual.contains(
            QRegularExpression(QStringLiteral("^\\.B %1$").arg(key), QRegularExpression::MultilineOption)))
            << "the manual page lists it";
    }
}

TEST_F(CliManners, AJobPipedIntoStandardInputIsTheJobAndIntoStandardOutputIsRefused) {
    const QStringList dry{"--dry-run", "--skzi-list-number", "3", "--json"};
    const CliRun fromFile = cli.run(QStringList{"write-calibration", cli.job(sampleJob())} + dry);
    ASSERT_EQ(fromFile.exitCode, 0) << qPrintable(fromFile.err);

    auto piped = [&](const QByteArray& bytes, const QStringList& arguments) {
        auto process = cli.start(arguments);
        process->write(bytes);
        process->closeWriteChannel();
        return CliFolder::finish(*process);
    };
    const CliRun fromPipe = piped(settings::encode(sampleJob()), QStringList{"write-calibration", "-"} + dry);
    ASSERT_EQ(fromPipe.exitCode, 0) << qPrintable(fromPipe.err);
    EXPECT_EQ(fromPipe.json()[QStringLiteral("frame")], fromFile.json()[QStringLiteral("frame")]);

    // A pipe that holds no whole job is refused with the reader's own words, as a file is.
    const QByteArray cut = settings::encode(sampleJob()).left(40);
    const CliRun refused = piped(cut, {"write-gsm", "-", "--json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.json()[QStringLiteral("messages")].toArray().first().toString(),
              settings::parse(cut).error());

    TachographSim sim(ports, 5);
    const CliRun into = cli.run({"read-gsm", "--into", "-", "--json"});
    EXPECT_EQ(into.exitCode, 1);
    EXPECT_TRUE(into.json()[QStringLiteral("messages")].toArray().first().toString().contains("--into"));
    EXPECT_TRUE(sim.requests().empty()) << "refused before the tachograph was asked";
}

// A pseudo-terminal of the test's own, its far side open in this process.
struct OwnTerminal {
    OwnTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        path = QString::fromLocal8Bit(ptsname(master));
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave, 0);
    }
    ~OwnTerminal() {
        ::close(slave);
        ::close(master);
    }
    int master = -1, slave = -1;
    QString path;
};

QJsonObject portEntry(const QJsonArray& list, const QString& com) {
    for (const auto& port : list)
        if (port.toObject()[QStringLiteral("port")].toString() == com)
            return port.toObject();
    return {};
}

bool heldBy(const QJsonObject& port, qint64 pid, const QString& how, const QString& program = {}) {
    for (const auto& h : port[QStringLiteral("holders")].toArray()) {
        const QJsonObject holder = h.toObject();
        if (holder[QStringLiteral("pid")].toInteger() == pid &&
            holder[QStringLiteral("how")].toString() == how &&
            (program.isEmpty() || holder[QStringLiteral("program")].toString() == program))
            return true;
    }
    return false;
}

TEST_F(CliManners, PortsShowsEachPortAsTheSearchSeesItAndWhoHoldsIt) {
    TachographSim sim(ports, 5);
    // COM8: a terminal this process has open and holds the lock on, as a second copy of the program
    // does during its exchange.
    OwnTerminal held;
    ports.link(8, held.path);
    ASSERT_EQ(flock(held.slave, LOCK_EX | LOCK_NB), 0);
    // COM9: a lock file that names this process, as a modem program leaves one, when the system's lock
    // folder takes one here.
    const QString lockFile = QStringLiteral("/run/lock/LCK..") + QFileInfo(held.path).fileName();
    bool madeLockFile = false;
    if (!QFileInfo::exists(lockFile) && QFileInfo(QStringLiteral("/run/lock")).isWritable()) {
        writeFile(lockFile, QByteArray::number(static_cast<qint64>(::getpid())).rightJustified(10) + '\n');
        madeLockFile = true;
    }
    // COM11: a terminal this user may not open (root may open any).
    OwnTerminal closed;
    ports.link(11, closed.path);
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot) {
        ASSERT_EQ(::chmod(QFile::encodeName(closed.path).constData(), 0), 0);
    }
    // COM10: a link to a regular file, which is no port.
    writeFile(cli.file("plain"), "x");
    ports.link(10, cli.file("plain"));

    const CliRun run = cli.run({"ports", "--json"});
    if (madeLockFile)
        QFile::remove(lockFile);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    const QJsonArray list = expectOneObject(run)[QStringLiteral("ports")].toArray();
    ASSERT_EQ(list.size(), 42);

    const QJsonObject absent = portEntry(list, QStringLiteral("COM1"));
    EXPECT_EQ(absent[QStringLiteral("device")].toString(), ports.entry(1));
    EXPECT_FALSE(absent[QStringLiteral("present")].toBool());
    EXPECT_FALSE(absent[QStringLiteral("held")].toBool());
    EXPECT_FALSE(portEntry(list, QStringLiteral("COM10"))[QStringLiteral("present")].toBool());
    const QJsonObject refused = portEntry(list, QStringLiteral("COM11"));
    EXPECT_TRUE(refused[QStringLiteral("present")].toBool());
    EXPECT_EQ(refused[QStringLiteral("may_open")].toBool(), asRoot);

    // The simulator keeps its terminal's far side open: it is named, by its program's name.
    const QJsonObject simulated = portEntry(list, QStringLiteral("COM5"));
    EXPECT_TRUE(simulated[QStringLiteral("present")].toBool());
    EXPECT_TRUE(simulated[QStringLiteral("may_open")].toBool());
    EXPECT_TRUE(simulated[QStringLiteral("target")].toString().startsWith(QStringLiteral("/dev/pts/")));
    EXPECT_TRUE(simulated[QStringLiteral("held")].toBool());
    bool bySimulator = false;
    for (const auto& h : simulated[QStringLiteral("holders")].toArray())
        bySimulator = bySimulator || h.toObject()[QStringLiteral("program")].toString().startsWith(
                                         QStringLiteral("orlix-tachograp"));
    EXPECT_TRUE(bySimulator) << qPrintable(run.out);

    const QJsonObject locked = portEntry(list, QStringLiteral("COM8"));
    EXPECT_TRUE(locked[QStringLiteral("held")].toBool());
    EXPECT_EQ(locked[QStringLiteral("target")].toString(), held.path);
    EXPECT_TRUE(heldBy(locked, ::getpid(), QStringLiteral("lock")));
    EXPECT_TRUE(heldBy(locked, ::getpid(), QStringLiteral("open")));
    if (madeLockFile) {
        EXPECT_TRUE(heldBy(locked, ::getpid(), QStringLiteral("lock_file")));
    }

    // Nothing was opened to ask: the simulator received no byte, and the lock is still this process's.
    EXPECT_TRUE(sim.requests().empty());
    // The text form: one line a port, the held one naming its holder.
    const CliRun text = cli.run({"ports"});
    EXPECT_EQ(text.out.count(u'\n'), 42);
    const QString line8 = text.out.split(u'\n').value(7);
    EXPECT_TRUE(line8.startsWith(QStringLiteral("COM8 "))) << qPrintable(line8);
    EXPECT_TRUE(line8.contains(QStringLiteral("held by"))) << qPrintable(line8);
    EXPECT_TRUE(line8.contains(QStringLiteral("pid %1").arg(::getpid()))) << qPrintable(line8);
}

// The lock folder is open to every user: a FIFO there would block an open or a read for ever, and a link
// would be followed to whatever it names (a terminal, whose modem lines an open changes). Only a
// regular file is read. The folder is one the test names, as /run/lock stands for it.
TEST_F(CliManners, PortsReadsOnlyRegularLockFilesNeitherWaitingOnAFifoNorFollowingALink) {
    OwnTerminal fifoPort, linkPort, lockedPort;
    ports.link(2, fifoPort.path);
    ports.link(3, linkPort.path);
    ports.link(4, lockedPort.path);
    const QString lockFolder = cli.file(QStringLiteral("lock"));
    ASSERT_TRUE(QDir().mkpath(lockFolder));
    const auto lockFileOf = [&](const OwnTerminal& terminal) {
        return lockFolder + QStringLiteral("/LCK..") + QFileInfo(terminal.path).fileName();
    };
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())).rightJustified(10) + '\n';
    ASSERT_EQ(::mkfifo(QFile::encodeName(lockFileOf(fifoPort)).constData(), 0644), 0) << std::strerror(errno);
    // The link names a file that would say this process holds the port, were it followed.
    writeFile(cli.file(QStringLiteral("elsewhere")), pid);
    ASSERT_TRUE(QFile::link(cli.file(QStringLiteral("elsewhere")), lockFileOf(linkPort)));
    writeFile(lockFileOf(lockedPort), pid);

    qputenv("KALIBR_LOCK_FOLDERS", QFile::encodeName(lockFolder));
    const CliRun run = cli.run({"ports", "--json"}, 60000);
    qunsetenv("KALIBR_LOCK_FOLDERS");
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    const QJsonArray list = expectOneObject(run)[QStringLiteral("ports")].toArray();
    EXPECT_FALSE(heldBy(portEntry(list, QStringLiteral("COM2")), ::getpid(), QStringLiteral("lock_file")));
    EXPECT_FALSE(heldBy(portEntry(list, QStringLiteral("COM3")), ::getpid(), QStringLiteral("lock_file")));
    // The regular lock file in the same folder is read.
    EXPECT_TRUE(heldBy(portEntry(list, QStringLiteral("COM4")), ::getpid(), QStringLiteral("lock_file")))
        << qPrintable(run.out);
}

TEST_F(CliManners, BashCompletesCommandsOptionsJobFilesAndPresentPorts) {
    const QString bashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");
    ASSERT_TRUE(QFileInfo::exists(bashCompletion)) << "bash-completion is in scripts/packages.txt";
    TachographSim sim(ports, 5);
    cli.job(sampleJob(), QStringLiteral("job.txt"));
    cli.job(sampleJob(), QStringLiteral("jam.txt"));
    const struct {
        const char* line;
        const char* expected; // COMPREPLY sorted, one space between
    } cases[] = {
        {"orlix-kalibr wr", "write-calibration write-gsm"},
        {"orlix-kalibr p", "ports"},
        {"orlix-kalibr help wr", "write-calibration write-gsm"},
        {"orlix-kalibr --json --log x.log se", "search"},
        {"orlix-kalibr write-calibration --d", "--dry-run"},
        {"orlix-kalibr --port COM5 write-calibration --s", "--skzi-list-number"},
        {"orlix-kalibr --j", "--json"},
        {"orlix-kalibr search --port ", "COM5"},
        {"orlix-kalibr write-gsm jo", "job.txt"},
        {"orlix-kalibr read-gsm --into ja", "jam.txt"},
        {"orlix-kalibr search ", ""},
    };
    // One bash for every case, as a shell keeps what it learnt of the program between its completions.
    QString script = QStringLiteral("source '%1'\nsource '%2'\n"
                                    "complete_line() {\n"
                                    "  COMP_LINE=$1; COMP_POINT=${#COMP_LINE}\n"
                                    "  read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
                                    "  [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                                    "  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()\n"
                                    "  _orlix_kalibr orlix-kalibr \"${COMP_WORDS[COMP_CWORD]}\" "
                                    "\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                                    "  printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '\n"
                                    "}\n")
                         .arg(bashCompletion, QStringLiteral(KALIBR_COMPLETION));
    for (const auto& c : cases)
        script += QStringLiteral("complete_line '%1'\n").arg(QString::fromUtf8(c.line));

    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), cli.folder() + u':' + env.value(QStringLiteral("PATH")));
    env.remove(QStringLiteral("DISPLAY"));
    bash.setProcessEnvironment(env);
    bash.setWorkingDirectory(QFileInfo(cli.file("job.txt")).path());
    bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
    ASSERT_TRUE(bash.waitForFinished(120000));
    const QStringList replies = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n');
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(replies.value(i), QString::fromUtf8(cases[i].expected));
    }
}

} // namespace
} // namespace kalibr::test
