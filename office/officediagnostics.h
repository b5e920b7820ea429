#pragma once
// How the office's troubles are told: the logging category "kalibr.office" (every start of an
// office, its connection, and every failure; warnings are on by default, the rest is switched on
// with the usual QT_LOGGING_RULES, e.g. "kalibr.office.info=true"), and the technician's message
// for an office that went away while a document was being made.

#include <QLoggingCategory>

namespace kalibr::office {

Q_DECLARE_LOGGING_CATEGORY(lcOffice)

// What a call says when the office is gone in the middle of it: what happened and what to do, in
// the technician's words, then the office's own text for support.
QString officeClosedMessage(const QString& officeText);

// What a call says when the office stopped answering (stopped, hung) and the program ended it so
// that nothing waits for it for ever; the office's own text follows for support when there is one.
QString officeFrozenMessage(const QString& officeText);

// What a call says when the office stopped answering while it shows documents, which may hold the
// technician's unsaved work: the program does not close it, and says what to do.
QString officeLeftMessage(const QString& officeText);

} // namespace kalibr::office
