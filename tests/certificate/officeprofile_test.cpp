// The command line's office profile lies in a folder of the user's own: one that another user could
// have made first (in a shared temporary folder) is used only when it is this user's private folder.
#include "office/officeprofile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kalibr;

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

struct FolderCase {
    const char* name;
    // Puts something where the cache folder should be (made 0700 by this user when nothing is done).
    std::function<bool(const QString& cache, const QString& elsewhere)> make;
    bool used;
};

TEST(OfficeProfile, AFolderFoundInPlaceIsUsedOnlyWhenItIsThisUsersPrivateFolder) {
    const auto chmodded = [](mode_t mode) {
        return [mode](const QString& cache, const QString&) {
            return ::mkdir(QFile::encodeName(cache).constData(), 0700) == 0 &&
                   ::chmod(QFile::encodeName(cache).constData(), mode) == 0;
        };
    };
    const FolderCase cases[] = {
        {"none yet: made", [](const QString&, const QString&) { return true; }, true},
        {"this user's, 0700", chmodded(0700), true},
        {"open to every user, 0777", chmodded(0777), false},
        {"readable by the group, 0750", chmodded(0750), false},
        {"another user's, 0700",
         [](const QString& cache, const QString&) {
             const QByteArray name = QFile::encodeName(cache);
             return ::mkdir(name.constData(), 0700) == 0 &&
                    ::chown(name.constData(), kOtherUser, kOtherUser) == 0;
         },
         false},
        {"a link to a private folder of this user's",
         [](const QString& cache, const QString& elsewhere) {
             return ::mkdir(QFile::encodeName(elsewhere).constData(), 0700) == 0 &&
                    QFile::link(elsewhere, cache);
         },
         false},
        {"a file",
         [](const QString& cache, const QString&) {
             QFile file(cache);
             return file.open(QIODevice::WriteOnly);
         },
         false},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString cache = tmp.filePath(QStringLiteral("velmor-orlix-kalibr-0"));
        const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(c.make(cache, elsewhere));
        QString reason;
        const auto lease = office::OfficeProfileLease::takeIn(cache, &reason);
        EXPECT_EQ(lease != nullptr, c.used) << reason.toStdString();
        if (lease) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(cache).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_TRUE(lease->path().startsWith(cache + u'/'));
        } else {
            EXPECT_TRUE(reason.contains(cache)) << reason.toStdString();
            // Nothing was made inside what was refused.
            EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/command-line-office-profile")));
            EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/command-line-office-profile.lock")));
        }
    }
}

} // namespace
