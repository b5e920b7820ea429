#pragma once
// A FAT file system for a test, as on the USB stick of a portable build: a small vfat image made with
// mkfs.vfat and mounted through FUSE (fusefat) on a temporary folder for the life of the object. FAT
// has no hard links, and fusefat refuses renameat2's RENAME_NOREPLACE as well. Mounting takes root
// (/dev/fuse) and the two programs (Debian's dosfstools and fusefat); without them mounted() is false
// and whyNot says why, for the test to skip with. Header-only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kalibr::test {

class FatDisk {
public:
    FatDisk() {
        const QString mkfs = QStandardPaths::findExecutable(
            QStringLiteral("mkfs.vfat"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        if (mkfs.isEmpty() || fusefat.isEmpty()) {
            whyNot = QStringLiteral("mkfs.vfat or fusefat is not installed (packages dosfstools, fusefat)");
            return;
        }
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            whyNot = QStringLiteral("no /dev/fuse to use here; run as root to test a FAT file system");
            return;
        }
        image_ = work_.filePath(QStringLiteral("fat.img"));
        mountPoint_ = work_.filePath(QStringLiteral("mnt"));
        QFile image(image_);
        if (!QDir().mkpath(mountPoint_) || !image.open(QIODevice::WriteOnly) ||
            !image.resize(8 * 1024 * 1024)) {
            whyNot = QStringLiteral("cannot make the image in %1").arg(work_.path());
            return;
        }
        image.close();
        if (!run(mkfs, {image_}))
            return;
        // fusefat answers once the file system is mounted, then serves it in the background.
        if (!run(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image_, mountPoint_}))
            return;
        struct statfs fs;
        mounted_ = ::statfs(QFile::encodeName(mountPoint_).constData(), &fs) == 0 &&
                   fs.f_type == 0x65735546; // FUSE_SUPER_MAGIC
        if (!mounted_)
            whyNot = QStringLiteral("fusefat did not mount %1").arg(mountPoint_);
    }
    ~FatDisk() {
        // The daemon ends with its mount.
        if (mounted_)
            ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
    }
    FatDisk(const FatDisk&) = delete;
    FatDisk& operator=(const FatDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return mountPoint_; }
    QString filePath(const QString& name) const { return QDir(mountPoint_).filePath(name); }

    QString whyNot;

private:
    bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            return true;
        whyNot = QStringLiteral("%1 failed: %2")
                     .arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }

    QTemporaryDir work_;
    QString image_;
    QString mountPoint_;
    bool mounted_ = false;
};

} // namespace kalibr::test
