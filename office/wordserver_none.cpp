// Built when the LibreOffice SDK is missing: there is no "Word.Application" server.
#include "wordserver.h"

namespace kalibr::office {
namespace {
// The options live in a function-local static made on first use, so setOfficeOptions and
// officeOptions still work here: a value set is read back unchanged, though no office is ever
// started with it.
OfficeOptions& currentOptions() {
    static OfficeOptions options;
    return options;
}
} // namespace

// Returning false registers nothing, so creating "Word.Application" fails as for any ProgID
// without a server.
bool registerWordServer(OfficeStart) {
    return false;
}
void startOfficeAhead() {}
bool wordServerBuilt() {
    return false;
}
void setOfficeOptions(const OfficeOptions& options) {
    currentOptions() = options;
}
OfficeOptions officeOptions() {
    return currentOptions();
}
bool officeRunning() {
    return false;
}
qint64 officeProcessId() {
    return 0;
}
void shutdownOffice() {}
void releaseOffice() {}

namespace testing {
bool officeStartingAhead() {
    return false;
}
int officeStarts() {
    return 0;
}
std::optional<DocumentInfo> newestDocument() {
    return std::nullopt;
}
void exportNewestDocument(const QString&) {}
int openDocumentCount() {
    return 0;
}
void closeAllDocuments() {}
void convertDocument(const QString&, const QString&, const QString&) {}
} // namespace testing

} // namespace kalibr::office
