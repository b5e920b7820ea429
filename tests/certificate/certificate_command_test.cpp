// orlix-kalibr certificate as a script runs it: the real built program in a process of its own, with no
// display, its own cache folder (where it keeps its office profile) and its own temporary folder, against
// a real LibreOffice. After every command nothing of its office is left: no process, no socket, no
// temporary folder.
#include "platform/programfolder.h"
#include "settings/settings_file.h"
#include "support/samplejob.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kalibr::test {
namespace {

// A job every check passes, as "Сохранить" writes it, with the VRN given.
QStringList jobWithVrn(const QString& vrn) {
    QStringList values = sampleJob();
    values[1] = vrn;
    return values;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// The processes whose command line names the text (the office runs with the profile's path in it).
std::vector<pid_t> processesNaming(const QString& text) {
    std::vector<pid_t> found;
    const QByteArray wanted = text.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && pid != ::getpid() &&
            readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(wanted))
            found.push_back(pid);
    }
    return found;
}

// The office of a command: soffice.bin running with a profile in the folder.
pid_t officeWithProfileIn(const QString& folder) {
    for (pid_t pid : processesNaming(folder))
        if (readAll(QStringLiteral("/proc/%1/cmdline").arg(pid))
                .startsWith(QFile::encodeName(QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"))))
            return pid;
    return 0;
}

// orlix-kalibr in a folder of its own: the program and its plugin, the shipped files, a cache folder and
// a temporary folder that nothing else uses.
class CommandFolder {
public:
    CommandFolder() {
        QDir().mkpath(bin());
        QDir().mkpath(tmp());
        QDir().mkpath(cache());
        platform::copyShippedFiles(bin());
        for (const char* name : {"orlix-kalibr", "libkalibr-word-server.so"}) {
            const QString source = QStringLiteral(KALIBR_BIN_DIR "/") + QLatin1String(name);
            QFile::link(source, bin() + u'/' + QLatin1String(name));
        }
    }

    QString root() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString bin() const { return path(QStringLiteral("bin")); }
    QString tmp() const { return path(QStringLiteral("tmp")); }
    QString cache() const { return path(QStringLiteral("cache")); }
    QString keptProfile() const {
        return cache() + QStringLiteral("/velmor-orlix-kalibr/command-line-office-profile");
    }

    QString job(const QStringList& values, const QString& name) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings::encode(values));
        return file.fileName();
    }

    // Starts the command; its output goes to files of its own.
    pid_t start(const QStringList& arguments) {
        const int n = ++runs_;
        const QString outFile = path(QStringLiteral("out-%1.txt").arg(n));
        const QString errFile = path(QStringLiteral("err-%1.txt").arg(n));
        std::vector<std::string> args = {
            QFile::encodeName(bin() + QStringLiteral("/orlix-kalibr")).toStdString()};
        for (const QString& a : arguments)
            args.push_back(a.toStdString());
        std::vector<std::string> env;
        std::string asan = "ASAN_OPTIONS=";
        for (char** v = environ; v && *v; ++v) {
            const std::string variable(*v);
            if (variable.rfind(asan, 0) == 0) {
                asan = variable + ":";
                continue;
            }
            for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CACHE_HOME=",
                                     "TMPDIR=", "QT_LOGGING_RULES="})
                if (variable.rfind(drop, 0) == 0)
                    goto skip;
            env.push_back(variable);
        skip:;
        }
        // In the sanitizer build, LeakSanitizer's check at the program's end stops every thread, and the
        // office bridge's threads, still ending after the office has gone, can crash its tracer ("Tracer
        // caught signal 11", exit 1): a fault of the check, seen now and then, not of the program. These
        // runs go without the leak check; ASan's other checks stay.
        env.push_back(asan + "detect_leaks=0");
        env.push_back("XDG_CACHE_HOME=" + QFile::encodeName(cache()).toStdString());
        env.push_back("TMPDIR=" + QFile::encodeName(tmp()).toStdString());
        // The office's starts and its sockets, which the test looks for afterwards.
        env.push_back("QT_LOGGING_RULES=kalibr.office.info=true");
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray out = QFile::encodeName(outFile), err = QFile::encodeName(errFile);
        const QByteArray work = QFile::encodeName(dir_.path());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            if (::chdir(work.constData()) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        outputs_[pid] = {outFile, errFile};
        return pid;
    }

    Finished finish(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        Finished done;
        done.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        done.out = QString::fromUtf8(readAll(outputs_[pid].first));
        done.err = QString::fromUtf8(readAll(outputs_[pid].second));
        return done;
    }

    Finished run(const QStringList& arguments) { return finish(start(arguments)); }

    // Nothing of the command's office is left: no process with a profile of the cache, none of the
    // sockets the office listened on (as its log names them), no temporary profile, no temporary files.
    void expectNothingLeft(const Finished& run) const {
        EXPECT_TRUE(processesNaming(root()).empty()) << "an office of the command is still running";
        static const QRegularExpression listens(QStringLiteral("listens on: (.*)$"),
                                                QRegularExpression::MultilineOption);
        auto match = listens.globalMatch(run.err);
        while (match.hasNext()) {
            for (const QString& socket : match.next().captured(1).split(u' ', Qt::SkipEmptyParts)) {
                QFileInfo info(socket);
                EXPECT_FALSE(info.exists() || info.isSymLink()) << "left: " << qPrintable(socket);
            }
        }
        const QDir programCache(cache() + QStringLiteral("/velmor-orlix-kalibr"));
        EXPECT_EQ(programCache.entryList({QStringLiteral("command-line-office-profile-*")},
                                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList())
            << "a temporary profile is left";
        for (const QString& folder : {keptProfile() + QStringLiteral("/kalibr-temporary"),
                                      keptProfile() + QStringLiteral("/kalibr-scratch"), tmp()})
            EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                << qPrintable(folder) << ": "
                << qPrintable(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' '));
    }

private:
    QTemporaryDir dir_;
    int runs_ = 0;
    std::map<pid_t, std::pair<QString, QString>> outputs_; // standard output and error of each command
};

// A whole PDF: its header and, at its end, the end-of-file marker.
bool wholePdf(const QString& path) {
    const QByteArray bytes = readAll(path);
    return bytes.startsWith("%PDF-") && bytes.right(64).contains("%%EOF");
}

QString pdfText(const QString& path) {
    const QByteArray command = "pdftotext -q '" + QFile::encodeName(path) + "' -";
    std::FILE* pipe = ::popen(command.constData(), "r");
    if (!pipe)
        return {};
    QByteArray text;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, qsizetype(got));
    ::pclose(pipe);
    return QString::fromUtf8(text).simplified();
}

int countOf(const QString& text, const QString& what) {
    return int(text.count(what));
}

class CertificateCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(QStringLiteral(KALIBR_BIN_DIR "/libkalibr-word-server.so")))
            GTEST_SKIP() << "built without the LibreOffice SDK";
    }
    CommandFolder cli;
};

TEST_F(CertificateCommand, KeptProfileIsUsedAgainAndMadeAnewWhenDamaged) {
    const QString job = cli.job(jobWithVrn(QStringLiteral("А123ВС77")), QStringLiteral("job.txt"));
    const QString out = cli.path(QStringLiteral("c.pdf"));

    // Made on first use.
    Finished first = cli.run({QStringLiteral("certificate"), job, QStringLiteral("--out"), out});
    ASSERT_EQ(first.exitCode, 0) << qPrintable(first.err);
    ASSERT_TRUE(QFileInfo(cli.keptProfile() + QStringLiteral("/user")).isDir());
    cli.expectNothingLeft(first);

    // Used again: the office starts once, with no new profile to build, and what the profile held stays.
    QFile marker(cli.keptProfile() + QStringLiteral("/user/kept-marker"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    QFile::remove(out);
    Finished again = cli.run({QStringLiteral("certificate"), job, QStringLiteral("--out"), out});
    ASSERT_EQ(again.exitCode, 0) << qPrintable(again.err);
    EXPECT_TRUE(wholePdf(out));
    EXPECT_EQ(countOf(again.err, QStringLiteral("starting the office")), 1) << qPrintable(again.err);
    EXPECT_EQ(countOf(again.err, QStringLiteral("started again")), 0) << qPrintable(again.err);
    EXPECT_TRUE(marker.exists()) << "the kept profile was not used again";
    cli.expectNothingLeft(again);

    // Damaged: made anew, never fatal.
    const struct {
        const char* what;
        std::function<void(const QString&)> damage;
    } cases[] = {
        {"its user folder is a file",
         [](const QString& profile) {
             QDir(profile + QStringLiteral("/user")).removeRecursively();
             QFile file(profile + QStringLiteral("/user"));
             file.open(QIODevice::WriteOnly);
             file.write("x");
         }},
        {"the profile is a file",
         [](const QString& profile) {
             QDir(profile).removeRecursively();
             QFile file(profile);
             file.open(QIODevice::WriteOnly);
             file.write("x");
         }},
        {"its settings are noise",
         [](const QString& profile) {
             QFile file(profile + QStringLiteral("/user/registrymodifications.xcu"));
             file.open(QIODevice::WriteOnly);
             file.write(QByteArray(4096, '\x9c'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(cli.keptProfile());
        QFile::remove(out);
        const Finished run = cli.run({QStringLiteral("certificate"), job, QStringLiteral("--out"), out});
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_TRUE(wholePdf(out));
        EXPECT_TRUE(QFileInfo(cli.keptProfile() + QStringLiteral("/user")).isDir());
        cli.expectNothingLeft(run);
    }
}

TEST_F(CertificateCommand, TwoCommandsAtOnceNeverShareAProfile) {
    const QString a = cli.job(jobWithVrn(QStringLiteral("А111АА77")), QStringLiteral("a.txt"));
    const QString b = cli.job(jobWithVrn(QStringLiteral("В222ВВ77")), QStringLiteral("b.txt"));
    const pid_t first = cli.start(
        {QStringLiteral("certificate"), a, QStringLiteral("--out"), cli.path(QStringLiteral("a.pdf"))});
    const pid_t second = cli.start(
        {QStringLiteral("certificate"), b, QStringLiteral("--out"), cli.path(QStringLiteral("b.pdf"))});
    const Finished one = cli.finish(first);
    const Finished other = cli.finish(second);
    ASSERT_EQ(one.exitCode, 0) << qPrintable(one.err);
    ASSERT_EQ(other.exitCode, 0) << qPrintable(other.err);
    EXPECT_TRUE(pdfText(cli.path(QStringLiteral("a.pdf"))).contains(QStringLiteral("А111АА77")));
    EXPECT_TRUE(pdfText(cli.path(QStringLiteral("b.pdf"))).contains(QStringLiteral("В222ВВ77")));

    // Each office had a profile of its own: the kept one, and a temporary one beside it.
    static const QRegularExpression profile(QStringLiteral("profile \"?([^\",]*)\"?, headless"));
    const QString p1 = profile.match(one.err).captured(1), p2 = profile.match(other.err).captured(1);
    ASSERT_FALSE(p1.isEmpty() || p2.isEmpty()) << qPrintable(one.err + other.err);
    EXPECT_NE(p1, p2);
    EXPECT_TRUE(p1 == cli.keptProfile() || p2 == cli.keptProfile());
    cli.expectNothingLeft(one);
    cli.expectNothingLeft(other);
}

class TwentyJobs : public CertificateCommand {
protected:
    void SetUp() override {
        CertificateCommand::SetUp();
        if (IsSkipped())
            return;
        for (int n = 1; n <= 20; ++n) {
            // The eleventh job has no VRN to name its file; two jobs share a VRN.
            const QString vrn = n == 11   ? QString()
                                : n == 20 ? QStringLiteral("А001АА77")
                                          : QStringLiteral("А%1АА77").arg(n, 3, 10, QLatin1Char('0'));
            jobs << cli.job(jobWithVrn(vrn), QStringLiteral("job%1.txt").arg(n));
            vrns << vrn;
        }
        outDir = cli.path(QStringLiteral("out"));
        QDir().mkpath(outDir);
    }
    QStringList arguments() const {
        return QStringList{QStringLiteral("certificate")} + jobs +
               QStringList{QStringLiteral("--out-dir"), outDir, QStringLiteral("--json")};
    }
    QStringList made() const {
        return QDir(outDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    QStringList jobs, vrns;
    QString outDir;
};

TEST_F(TwentyJobs, AllInOneOfficeAndTheOneThatFailsIsNamedWithItsReason) {
    const Finished run = cli.run(arguments());

    EXPECT_EQ(run.exitCode, 5) << qPrintable(run.err);
    EXPECT_EQ(countOf(run.err, QStringLiteral("starting the office")), 1) << "one office for all";
    const QJsonArray list = run.json()[QStringLiteral("certificates")].toArray();
    ASSERT_EQ(list.size(), 20) << qPrintable(run.out);
    for (int n = 0; n < 20; ++n) {
        SCOPED_TRACE(n + 1);
        const QJsonObject item = list[n].toObject();
        EXPECT_EQ(item[QStringLiteral("job")].toString(), jobs[n]);
        if (n == 10) {
            EXPECT_FALSE(item.contains(QStringLiteral("file")));
            EXPECT_TRUE(item[QStringLiteral("failure")].toString().contains(QStringLiteral("(VRN)")))
                << qPrintable(item[QStringLiteral("failure")].toString());
            continue;
        }
        const QString expected =
            outDir + u'/' + vrns[n] + (n == 19 ? QStringLiteral("-2.pdf") : QStringLiteral(".pdf"));
        EXPECT_EQ(item[QStringLiteral("file")].toString(), expected);
        EXPECT_TRUE(wholePdf(expected));
        const QString text = pdfText(expected);
        EXPECT_TRUE(text.contains(vrns[n])) << qPrintable(text.left(300));
    }
    EXPECT_EQ(made().size(), 19) << qPrintable(made().join(u' '));
    EXPECT_TRUE(run.err.contains(jobs[10] + QStringLiteral(": заключение не сделано: ")));
    // The JSON object says the status and the messages too, as every command's does.
    EXPECT_EQ(run.json()[QStringLiteral("exit_status")].toInt(), 5);
    const QJsonArray messages = run.json()[QStringLiteral("messages")].toArray();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const QJsonValue& m) {
        return m.toString().startsWith(jobs[10] + QStringLiteral(": заключение не сделано: "));
    })) << qPrintable(run.out);
    cli.expectNothingLeft(run);
}

TEST_F(TwentyJobs, CtrlCFinishesTheCertificateUnderWayAndStops) {
    const pid_t command = cli.start(arguments());
    // The first certificate is there: the others are under way.
    while (QDir(outDir).isEmpty())
        QThread::msleep(10);
    ::kill(command, SIGINT);
    const Finished run = cli.finish(command);

    EXPECT_EQ(run.exitCode, 130) << qPrintable(run.err);
    const QStringList files = made();
    EXPECT_GE(files.size(), 1);
    EXPECT_LT(files.size(), 19) << "it went on after Ctrl+C";
    // Every file there is whole, and listed; no other is. (The eleventh job, refused before the office
    // started, is listed with its reason.)
    QStringList listed;
    for (const QJsonValue& item : run.json()[QStringLiteral("certificates")].toArray())
        if (item.toObject().contains(QStringLiteral("file")))
            listed << QFileInfo(item.toObject()[QStringLiteral("file")].toString()).fileName();
    EXPECT_EQ(listed, files) << qPrintable(run.out);
    for (const QString& file : files)
        EXPECT_TRUE(wholePdf(outDir + u'/' + file)) << qPrintable(file);
    cli.expectNothingLeft(run);
}

// The office's start is the longest wait of a command: Ctrl+C during it ends it at its next step, and
// no certificate is made.
TEST_F(CertificateCommand, CtrlCDuringTheOfficesStartEndsItAndMakesNothing) {
    const QString job = cli.job(jobWithVrn(QStringLiteral("А123ВС77")), QStringLiteral("job.txt"));
    const QString out = cli.path(QStringLiteral("c.pdf"));
    const pid_t command = cli.start({QStringLiteral("certificate"), job, QStringLiteral("--out"), out});
    while (officeWithProfileIn(cli.root()) == 0)
        QThread::msleep(5);
    ::kill(command, SIGINT);
    const Finished run = cli.finish(command);

    EXPECT_EQ(run.exitCode, 130) << qPrintable(run.err);
    EXPECT_FALSE(QFileInfo::exists(out)) << "the certificate was made after Ctrl+C";
    EXPECT_TRUE(run.err.contains(QStringLiteral("start was abandoned"))) << qPrintable(run.err);
    cli.expectNothingLeft(run);
}

// An office stopped (SIGSTOP) while it starts does not hold the command until the start's time-out:
// the command ends as the window's press does, saying the office stopped answering, and the office is
// gone.
TEST_F(CertificateCommand, OfficeFrozenWhileItStartsEndsTheCommandAsTheWindowDoes) {
    const QString job = cli.job(jobWithVrn(QStringLiteral("А123ВС77")), QStringLiteral("job.txt"));
    const pid_t command = cli.start(
        {QStringLiteral("certificate"), job, QStringLiteral("--out"), cli.path(QStringLiteral("c.pdf"))});
    pid_t office = 0;
    while ((office = officeWithProfileIn(cli.root())) == 0)
        QThread::msleep(5);
    ::kill(office, SIGSTOP);
    const Finished run = cli.finish(command);

    EXPECT_EQ(run.exitCode, 5) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Текстовый редактор LibreOffice перестал отвечать")))
        << qPrintable(run.err);
    EXPECT_FALSE(run.err.contains(QStringLiteral("не ответил за"))) << "waited for the start's time-out";
    EXPECT_NE(::kill(office, 0), 0) << "the frozen office is still there";
    cli.expectNothingLeft(run);
}

// A disk with no room: said in the program's words (the writer's sentence, which names the file or the
// folder, with the system's reason; not the office's text), and nothing left in the folder (no lock file
// of the office's, no part of a file).
TEST_F(CertificateCommand, FullDiskIsSaidInTheProgramsWordsAndLeavesNothing) {
    SmallDisk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << qPrintable(disk.whyNot);
    disk.fill();
    const QString job = cli.job(jobWithVrn(QStringLiteral("А123ВС77")), QStringLiteral("job.txt"));
    const QString noRoom = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const struct {
        const char* what;
        QStringList arguments;
        QString said;
    } cases[] = {
        {"--out",
         {QStringLiteral("certificate"), job, QStringLiteral("--out"),
          disk.filePath(QStringLiteral("c.pdf"))},
         QStringLiteral("Не удалось записать файл «%1»: %2.")
             .arg(disk.filePath(QStringLiteral("c.pdf")), noRoom)},
        {"--out-dir",
         {QStringLiteral("certificate"), job, QStringLiteral("--out-dir"), disk.path()},
         QStringLiteral("Не удалось записать файл в папку «%1»: %2.").arg(disk.path(), noRoom)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Finished run = cli.run(c.arguments);
        EXPECT_EQ(run.exitCode, 5) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains(c.said)) << qPrintable(run.err);
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("filler")});
        cli.expectNothingLeft(run);
    }
}

} // namespace
} // namespace kalibr::test
