// Built when the LibreOffice SDK is missing: there is no "Word.Application" server.
#include "wordserver.h"

namespace kalibr::office {
namespace {
OfficeOptions& currentOptions() {
    static OfficeOptions options;
    return options;
}
} // namespace

bool registerWordServer() {
    return false;
}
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
