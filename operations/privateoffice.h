#pragma once
// The office of the saved documents (certificates, letters): started with no window, with the profile
// kept for programs with no window (or a temporary one while another holds it) and its pipe named after
// it, so that it never meets an office the technician has open; ended, with its sockets and temporary
// files, when the documents are done, whatever ended them but SIGKILL (whose leftovers the next start
// removes). The office's own long waits (its start) look at the operation's stop token.

#include "office/officeprofile.h"
#include "platform/stop.h"

#include <QString>

#include <memory>

namespace kalibr::operations {

class PrivateOffice {
public:
    explicit PrivateOffice(const platform::StopToken& stop);
    ~PrivateOffice();
    PrivateOffice(const PrivateOffice&) = delete;
    PrivateOffice& operator=(const PrivateOffice&) = delete;

    // Empty when started, else why not.
    QString start();
    // A private folder for a document on its way to its folder.
    QString scratchFolder() const;

private:
    std::unique_ptr<office::OfficeProfileLease> profile_;
};

} // namespace kalibr::operations
