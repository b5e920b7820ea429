#pragma once
// A real full disk for a test: a tmpfs of a few pages mounted on a temporary folder for the life of the
// object, which fill() then fills to the last byte. Mounting takes the right to mount (root, as the
// project's test machine runs the tests); without it mounted() is false and whyNot says why, for the
// test to skip with. Header-only, for the plain unit tests as for the window's.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kalibr::test {

class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes) {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (!mountPoint_.isValid()) {
            whyNot = QStringLiteral("no temporary folder");
        } else if (::mount("tmpfs", QFile::encodeName(mountPoint_.path()).constData(), "tmpfs",
                           MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            whyNot = QStringLiteral("cannot mount a tmpfs here (%1); run as root to test a full disk")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            mounted_ = true;
        }
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(mountPoint_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return mountPoint_.path(); }
    QString filePath(const QString& name) const { return QDir(path()).filePath(name); }

    // Takes every free byte with a file of its own ("filler"), which free() gives back.
    void fill() const {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
        }
        while (::write(fd, block.constData(), 1) > 0) {
        }
        ::close(fd);
    }
    void free() const { QFile::remove(filePath(QStringLiteral("filler"))); }

    QString whyNot;

private:
    QTemporaryDir mountPoint_;
    bool mounted_ = false;
};

} // namespace kalibr::test
