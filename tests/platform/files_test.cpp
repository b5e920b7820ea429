// Reading whole files without waiting: only a regular file is read, whatever else is found under the
// name (a FIFO nobody writes to, a terminal, a device without end) is refused before it is opened or
// read, here and where the program reads its own files (the operator presets).
#include "device/gsm_presets.h"
#include "platform/files.h"

#include <QFile>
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
