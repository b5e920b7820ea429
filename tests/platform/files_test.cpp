// Reading whole files without waiting: only a regular file is read, whatever else is found under the
// name (a FIFO nobody writes to, a terminal, a device without end) is refused before it is opened or
// read, here and where the program reads its own files (the operator presets).
#include "device/gsm_presets.h"
#include "platform/files.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kalibr;
using Outcome = platform::FileRead::Outcome;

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
// just after a save must not bring the old file back (before, the folder was not flushed). The system
// calls are watched with strace, where it is installed.
TEST(WholeFile, TheFileAndThenTheFolderAreFlushed) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "strace is not installed";
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("job.txt"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\r\n");
    old.close();
    const QString trace = dir.filePath(QStringLiteral("trace"));
    QProcess strace;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KALIBR_WRITE_WHOLE_TO"), target);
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
    ASSERT_EQ(strace.exitCode(), 0) << strace.readAllStandardOutput().toStdString()
                                    << strace.readAllStandardError().toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new\r\n"));

    // In order: a flush of a descriptor, the rename onto the file, the folder opened and flushed.
    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(traced.readAll()).split(u'\n');
    const QByteArray folder = QFile::encodeName(dir.path());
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
        if (line.contains(QStringLiteral("openat(")) &&
            line.contains(QString::fromLocal8Bit(folder) + u'"') &&
            line.contains(QStringLiteral("O_DIRECTORY")))
            folderFd = line.section(QStringLiteral("= "), -1).trimmed();
        if (!folderFd.isEmpty() && line.contains(QStringLiteral("fsync(%1)").arg(folderFd)))
            folderFlushed = true;
    }
    EXPECT_TRUE(folderFlushed) << "the folder is flushed after the rename";
}
