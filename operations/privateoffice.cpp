/*
 * Takes an office profile lease, then loads the word server and points it at the profile's path.
 * start returns the reason either step failed. The destructor releases the word server plugin and
 * clears the stop check that the constructor set.
 */
#include "privateoffice.h"

#include "office/automation.h"
#include "office/wordserverplugin.h"

namespace kalibr::operations {

PrivateOffice::PrivateOffice(const platform::StopToken& stop) {
    // The lambda copies the token, so the check keeps working after the caller's token is gone.
    office::automation::setStopCheck([stop] { return stop.stopRequested(); });
}

QString PrivateOffice::start() {
    QString reason;
    profile_ = office::OfficeProfileLease::take(&reason);
    if (!profile_)
        return reason;
    if (!office::ensureWordServer() || !office::usePrivateOffice(profile_->path()))
        return QStringLiteral("Для заключений и писем нужен LibreOffice Writer (пакет libreoffice-writer): "
                              "модуль текстового редактора не загрузился.");
    return {};
}

QString PrivateOffice::scratchFolder() const {
    return profile_ ? profile_->scratchFolder() : QString();
}

PrivateOffice::~PrivateOffice() {
    office::releaseWordServerPlugin();
    office::automation::setStopCheck({});
}

} // namespace kalibr::operations
