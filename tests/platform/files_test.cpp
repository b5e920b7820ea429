// Whole files on real files. Reading without waiting: only a regular file is read, whatever else is
// found under the name (a FIFO nobody writes to, a terminal, a device without end) is refused before it
// is opened or read, here and where the program reads its own files (the operator presets). Writing:
// only a regular file or a missing name is replaced, new files take their mode from the umask, and
// what a write renames is flushed in the folder it lives in.
#include "device/gsm_presets.h"
#include "platform/files.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kalibr;
using Outcome = platform::FileRead::Outcome;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// The process's umask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t saved_;
};

} // namespace

TEST(RegularFile, OnlyARegularFileIsReadAndNothingWaits) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    QFile job(dir.filePath(QStringLiteral("job.txt")));
    ASSERT_TRUE(job.open(QIODevice::WriteOnly));
    job.write("0123456789");
    job.close();

    struct Case {
        QString path;
        Outcome outcome;
    };
    const Case cases[] = {
        {job.fileName(), Outcome::Read},
        {dir.filePath(QStringLiteral("none")), Outcome::Missing},
        {dir.path(), Outcome::Missing},
        {fifo, Outcome::NotRegular},
        {QString::fromLocal8Bit(ptsname(master)), Outcome::NotRegular},
        {QStringLiteral("/dev/zero"), Outcome::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(platform::readRegularFile(c.path, 10).outcome, c.outcome);
    }
    EXPECT_EQ(platform::readRegularFile(job.fileName(), 10).bytes, QByteArray("0123456789"));
    EXPECT_EQ(platform::readRegularFile(job.fileName(), 9).outcome, Outcome::TooLarge);
    close(master);

    // The operator presets go the same way: a FIFO in their place is a message, not a window held.
    const device::GsmPresetsLoad presets = device::loadGsmPresets(fifo);
    EXPECT_FALSE(presets);
    EXPECT_TRUE(presets.error().contains(QStringLiteral("не обычный файл"))) << presets.error().toStdString();
}

// Run by the test below under strace: one whole-file write to the path it is given.
TEST(WholeFile, WriteForTheTrace) {
    const QByteArray target = qgetenv("KALIBR_WRITE_WHOLE_TO");
    if (target.isEmpty())
        GTEST_SKIP() << "run by WholeFile.TheFileAndThenTheFolderAreFlushed";
    ASSERT_TRUE(platform::writeFileWhole(QString::fromLocal8Bit(target), "new\r\n"));
}

// The new file is flushed before it replaces the old one, and the folder after the rename: a power cut
// just after a save must not bring the old file back (before, the folder was not flushed). Saved through
// a symbolic link in another folder, the file replaced is the link's target, and so the folder flushed
// is the target's (it was the link's). The system calls are watched with strace, where it is installed.
TEST(WholeFile, TheFileAndThenTheFolderAreFlushed) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "strace is not installed";
    for (const bool throughALink : {false, true}) {
        SCOPED_TRACE(throughALink ? "saved through a symbolic link in another folder" : "saved by its name");
        QTemporaryDir dir, linkDir;
        const QString target = dir.filePath(QStringLiteral("job.txt"));
        writeAll(target, "old\r\n");
        const QString saved = throughALink ? linkDir.filePath(QStringLiteral("link.txt")) : target;
        if (throughALink) {
            ASSERT_TRUE(QFile::link(target, saved));
        }
        const QString trace = linkDir.filePath(QStringLiteral("trace"));
        QProcess strace;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KALIBR_WRITE_WHOLE_TO"), saved);
        // LeakSanitizer cannot run under ptrace and would fail a sanitizer build's traced child at its end.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("detect_leaks=0"));
        strace.setProcessEnvironment(environment);
        strace.start(QStringLiteral("strace"),
                     {QStringLiteral("-f"), QStringLiteral("-e"),
                      QStringLiteral("trace=openat,fsync,fdatasync,rename,renameat,renameat2"),
                      QStringLiteral("-o"), trace, QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                      QStringLiteral("--gtest_filter=WholeFile.WriteForTheTrace")});
        ASSERT_TRUE(strace.waitForFinished(120000));
        if (strace.exitCode() != 0 && !QFile::exists(trace))
            GTEST_SKIP() << "strace cannot trace here: " << strace.readAllStandardError().toStdString();
        ASSERT_EQ(strace.exitCode(), 0)
            << strace.readAllStandardOutput().toStdString() << strace.readAllStandardError().toStdString();
        EXPECT_EQ(readAll(target), QByteArray("new\r\n"));
        EXPECT_EQ(QFile::symLinkTarget(saved), throughALink ? target : QString());

        // In order: a flush of a descriptor, the rename onto the file, the target's folder opened and
        // flushed.
        const QStringList lines = QString::fromLocal8Bit(readAll(trace)).split(u'\n');
        const QString folder = QString::fromLocal8Bit(QFile::encodeName(dir.path()));
        qsizetype renamed = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QStringLiteral("rename")) && lines[i].contains(target))
                renamed = i;
        ASSERT_GE(renamed, 0) << "no rename onto the file in the trace";
        bool fileFlushed = false;
        for (qsizetype i = 0; i < renamed; ++i)
            fileFlushed = fileFlushed || lines[i].contains(QStringLiteral("fsync(")) ||
                          lines[i].contains(QStringLiteral("fdatasync("));
        EXPECT_TRUE(fileFlushed) << "the new file is flushed before the rename";
        QString folderFd;
        bool folderFlushed = false;
        for (qsizetype i = renamed + 1; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.contains(QStringLiteral("openat(")) && line.contains(u'"' + folder + u'"') &&
                line.contains(QStringLiteral("O_DIRECTORY")))
                folderFd = line.section(QStringLiteral("= "), -1).trimmed();
            if (!folderFd.isEmpty() && line.contains(QStringLiteral("fsync(%1)").arg(folderFd)))
                folderFlushed = true;
        }
        EXPECT_TRUE(folderFlushed) << "the target's folder is flushed after the rename";
    }
}

// A new file is made as the user's umask allows (the writer of new files forced 0644, readable by every
// user of the PC also under umask 077); a file written over keeps its own mode.
TEST(WholeFile, NewFilesTakeTheirModeFromTheUmask) {
    for (const mode_t mask : {mode_t(077), mode_t(022), mode_t(002)}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        QTemporaryDir dir;
        const QString whole = dir.filePath(QStringLiteral("sticker.bmp"));
        ASSERT_TRUE(platform::writeFileWhole(whole, "picture"));
        EXPECT_EQ(modeOf(whole), 0666 & ~mask);
        const auto added =
            platform::writeNewFile(dir.path(), QStringLiteral("new"), QStringLiteral(".txt"), "x");
        ASSERT_TRUE(added) << added.error().toStdString();
        EXPECT_EQ(modeOf(*added), 0666 & ~mask);

        ASSERT_EQ(::chmod(QFile::encodeName(whole).constData(), 0640), 0);
        ASSERT_TRUE(platform::writeFileWhole(whole, "another picture"));
        EXPECT_EQ(modeOf(whole), mode_t(0640));
        EXPECT_EQ(readAll(whole), QByteArray("another picture"));
    }
}

// A device, a FIFO, a socket or a folder under the name is refused with the reason, and left exactly as
// it was, nothing created beside it (a device node or a FIFO was replaced by the file). A symbolic link
// to one of them is refused the same way.
TEST(WholeFile, OnlyARegularFileOrAMissingNameIsReplaced) {
    struct Case {
        const char* what;
        std::function<bool(const QString& path)> make; // false: cannot be made here
        const char* reason;
    };
    const Case cases[] = {
        {"a device node",
         [](const QString& path) {
             // The numbers of /dev/full; making a node takes root.
             return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
         },
         "это устройство"},
        {"a FIFO",
         [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0; },
         "это канал (FIFO)"},
        {"a socket",
         [](const QString& path) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(path);
             if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         "это сокет"},
        {"a folder",
         [](const QString& path) {
             if (!QDir().mkdir(path))
                 return false;
             writeAll(QDir(path).filePath(QStringLiteral("inside")), "kept");
             return true;
         },
         "это папка"},
    };
    for (const bool throughALink : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (throughALink ? " behind a symbolic link" : ""));
            QTemporaryDir dir;
            const QString node = dir.filePath(QStringLiteral("out.bmp"));
            if (!c.make(node)) {
                std::cout << "[  SKIPPED ] " << c.what << " cannot be made here: " << std::strerror(errno)
                          << "\n";
                continue;
            }
            const QString target = throughALink ? dir.filePath(QStringLiteral("link.bmp")) : node;
            if (throughALink) {
                ASSERT_TRUE(QFile::link(node, target));
            }
            struct stat before {};
            ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &before), 0);
            const QStringList entries =
                QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

            const auto written = platform::writeFileWhole(target, "picture");
            ASSERT_FALSE(written);
            EXPECT_TRUE(
                written.error().startsWith(QStringLiteral("Не удалось записать файл «%1»: ").arg(target)))
                << written.error().toStdString();
            EXPECT_TRUE(written.error().contains(QString::fromUtf8(c.reason)))
                << written.error().toStdString();

            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(QDir(dir.path())
                          .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                      entries);
            if (S_ISDIR(before.st_mode)) {
                EXPECT_EQ(readAll(QDir(node).filePath(QStringLiteral("inside"))), QByteArray("kept"));
            }
        }
    }
}

// A file system without hard links (FAT, exFAT, some network shares; tests/job/keptjobs_test.cpp mounts
// a real FAT one where it can): the new file is named with renameat2's RENAME_NOREPLACE instead, and
// where that is refused too, made anew under a name created exclusively. Neither ever replaces a file:
// the name taken goes on to "-2". No temporary file is left behind.
TEST(NewFile, IsNamedWithoutReplacingWhereHardLinksAreRefused) {
    struct Case {
        const char* what;
        int renameError; // 0: renameat2 as the system does it
    };
    const Case cases[] = {
        {"hard links refused", 0},
        {"hard links and RENAME_NOREPLACE refused", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int links = 0, renames = 0;
        platform::NamingCalls calls;
        calls.link = [&links](const char*, const char*) {
            ++links;
            errno = EPERM;
            return -1;
        };
        if (c.renameError != 0) {
            calls.renameNoReplace = [&renames, &c](const char*, const char*) {
                ++renames;
                errno = c.renameError;
                return -1;
            };
        }
        platform::setNamingCalls(calls);
        QTemporaryDir dir;
        writeAll(dir.filePath(QStringLiteral("job.txt")), "old");
        const auto second = platform::writeNewFile(dir.path(), QStringLiteral("job"), QStringLiteral(".txt"),
                                                   "second", platform::NewFileAccess::OwnerOnly);
        const auto third = platform::writeNewFile(dir.path(), QStringLiteral("job"), QStringLiteral(".txt"),
                                                  "third", platform::NewFileAccess::OwnerOnly);
        platform::setNamingCalls({});

        ASSERT_TRUE(second) << second.error().toStdString();
        ASSERT_TRUE(third) << third.error().toStdString();
        EXPECT_EQ(*second, dir.filePath(QStringLiteral("job-2.txt")));
        EXPECT_EQ(*third, dir.filePath(QStringLiteral("job-3.txt")));
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("job.txt"))), QByteArray("old"));
        EXPECT_EQ(readAll(*second), QByteArray("second"));
        EXPECT_EQ(readAll(*third), QByteArray("third"));
        EXPECT_EQ(modeOf(*second), mode_t(0600));
        EXPECT_EQ(modeOf(*third), mode_t(0600));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{QStringLiteral("job-2.txt"), QStringLiteral("job-3.txt"),
                               QStringLiteral("job.txt")}));
        EXPECT_EQ(links, 2) << "each file asks for a hard link once";
        EXPECT_EQ(renames, c.renameError != 0 ? 2 : 0);
    }
}
