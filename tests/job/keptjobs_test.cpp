// Kept jobs on real files: readable by their owner only whatever the umask (a kept job holds the GSM
// login and password in the clear), and kept, never one replacing another, on a FAT file system that
// refuses hard links, as the USB stick of a portable build is.
#include "job/keptjobs.h"
#include "settings/settings_file.h"
#include "support/fatdisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kalibr;

namespace {

const QDateTime kTime(QDate(2026, 12, 15), QTime(9, 30, 5));

job::Job sampleJob() {
    job::Job job = job::startingJob(kTime.date());
    job[job::Vrn] = QStringLiteral("А123ВС77");
    job[job::ConnectionString] = QStringLiteral("\"internet.mts.ru\",\"mts\",\"secret\"");
    return job;
}

QString lineName(int line) {
    return QStringLiteral("строка %1").arg(line + 1);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

// jobs/ made 0700 and each kept job 0600, under a strict umask as under the usual one (the job was 0644,
// readable by every user of the PC, also under umask 077).
TEST(KeptJobs, AreReadableByTheirOwnerOnlyWhateverTheUmask) {
    for (const mode_t mask : {mode_t(077), mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        QTemporaryDir folder;
        const auto kept = job::keepJob(folder.path(), sampleJob(), kTime, lineName);
        ASSERT_TRUE(kept) << kept.error().toStdString();
        EXPECT_EQ(modeOf(job::jobsFolder(folder.path())), mode_t(0700));
        EXPECT_EQ(modeOf(*kept), mode_t(0600));
        EXPECT_EQ(readAll(*kept), settings::encode(sampleJob().values()));
    }
}

// On FAT, through FUSE: link() is refused with EPERM and renameat2's RENAME_NOREPLACE with EINVAL, so no
// job was ever kept there. Now each is kept under its own name, the first never replaced by the second.
TEST(KeptJobs, AreKeptOnAFileSystemWithoutHardLinks) {
    test::FatDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot.toStdString();
    // fusefat takes names in ASCII only (the kernel's vfat takes Cyrillic ones too): a Latin VRN.
    job::Job first = sampleJob();
    first[job::Vrn] = QStringLiteral("A123BC77");
    job::Job second = first;
    second[job::Vin] = QStringLiteral("XTA210990Y7654321");

    const auto kept = job::keepJob(disk.path(), first, kTime, lineName);
    ASSERT_TRUE(kept) << kept.error().toStdString();
    const auto again = job::keepJob(disk.path(), second, kTime, lineName);
    ASSERT_TRUE(again) << again.error().toStdString();

    const QDir jobs(job::jobsFolder(disk.path()));
    EXPECT_EQ(jobs.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("2026-12-15_09-30-05_A123BC77-2.txt"),
                           QStringLiteral("2026-12-15_09-30-05_A123BC77.txt")}));
    EXPECT_EQ(readAll(*kept), settings::encode(first.values()));
    EXPECT_EQ(readAll(*again), settings::encode(second.values()));
}
