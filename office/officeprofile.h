#pragma once
// The office profile of a program with no window (the command line): kept between runs, so that its
// office starts as an office that has run before does, instead of building a new profile and starting
// twice. It lies in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache):
//
//   velmor-orlix-kalibr/command-line-office-profile        the kept profile, made on first use
//   velmor-orlix-kalibr/command-line-office-profile.lock   held (flock) by the command that uses it
//
// Two commands at once never share a profile: one that finds the kept profile taken uses a temporary
// one beside it ("command-line-office-profile-<random>", with its own lock), which is removed when the
// command ends. A temporary profile that a killed command left behind (its lock no longer held) is
// removed by the next command, with the sockets its office left. A damaged kept profile is made anew
// by the office's start (OfficeOptions::remakeDamagedProfile).
//
// The folders are this user's alone (0700). One found already in place is used only when it is a real
// folder, not a link, owned by this user with no rights for others: without a home, the folder lies in
// $XDG_RUNTIME_DIR, else in the temporary folder under a name of the user's own
// ("velmor-orlix-kalibr-<uid>"), where another user could have made it first.

#include <QString>

#include <memory>

namespace kalibr::office {

class OfficeProfileLease {
public:
    // Takes the kept profile, or a temporary one when another command holds it. Nothing, with the
    // reason, when neither can be had (no cache folder can be made).
    static std::unique_ptr<OfficeProfileLease> take(QString* reason);
    // As take(), in the given folder instead of the user's cache folder.
    static std::unique_ptr<OfficeProfileLease> takeIn(const QString& cacheFolder, QString* reason);
    ~OfficeProfileLease();
    OfficeProfileLease(const OfficeProfileLease&) = delete;
    OfficeProfileLease& operator=(const OfficeProfileLease&) = delete;

    // The profile folder (made 0700).
    QString path() const { return path_; }
    // Whether it is the kept profile (else a temporary one).
    bool kept() const { return kept_; }
    // A folder for the command's own scratch files, inside the profile, empty when taken.
    QString scratchFolder() const;

private:
    OfficeProfileLease() = default;
    QString path_;
    QString lockPath_;
    int lockFd_ = -1;
    bool kept_ = false;
};

// The folder of the program's cached files: <$XDG_CACHE_HOME or ~/.cache>/velmor-orlix-kalibr; without
// either, $XDG_RUNTIME_DIR/velmor-orlix-kalibr, else <temporary folder>/velmor-orlix-kalibr-<uid>.
QString programCacheFolder();

} // namespace kalibr::office
