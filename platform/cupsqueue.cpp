#include "cupsqueue.h"

#include <QByteArray>
#include <QFile>

#include <cups/cups.h>

#include <dlfcn.h>
#include <memory>

namespace kalibr::platform {
namespace {

// libcups is loaded when the first queue is asked, not with the program: with the libraries it brings
// (TLS, Kerberos, Avahi: nineteen of them) it was half of what the dynamic loader did before the
// window could show, for a sticker print most starts never make. The functions keep the signatures of
// <cups/cups.h>.
struct Cups {
    decltype(&::cupsLastErrorString) lastErrorString;
    decltype(&::cupsLastError) lastError;
    decltype(&::cupsUser) user;
    decltype(&::cupsDoRequest) doRequest;
    decltype(&::cupsAddOption) addOption;
    decltype(&::cupsFreeOptions) freeOptions;
    decltype(&::cupsPrintFile2) printFile2;
    decltype(&::httpAssembleURIf) assembleUriF;
    decltype(&::ippPort) port;
    decltype(&::ippNewRequest) newRequest;
    decltype(&::ippAddString) addString;
    decltype(&::ippFindAttribute) findAttribute;
    decltype(&::ippGetCount) getCount;
    decltype(&::ippGetResolution) getResolution;
    decltype(&::ippDelete) deleteIpp;
};

// The library's functions, or why it could not be loaded.
struct CupsLoad {
    std::optional<Cups> cups;
    QString reason;
};

template <class Fn> bool resolve(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

CupsLoad loadCups() {
    // Never closed: the library keeps its connections and settings for the life of the process.
    void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return {std::nullopt, QString::fromLocal8Bit(dlerror())};
    Cups c{};
    const bool all =
        resolve(library, "cupsLastErrorString", c.lastErrorString) &&
        resolve(library, "cupsLastError", c.lastError) && resolve(library, "cupsUser", c.user) &&
        resolve(library, "cupsDoRequest", c.doRequest) && resolve(library, "cupsAddOption", c.addOption) &&
        resolve(library, "cupsFreeOptions", c.freeOptions) &&
        resolve(library, "cupsPrintFile2", c.printFile2) &&
        resolve(library, "httpAssembleURIf", c.assembleUriF) && resolve(library, "ippPort", c.port) &&
        resolve(library, "ippNewRequest", c.newRequest) && resolve(library, "ippAddString", c.addString) &&
        resolve(library, "ippFindAttribute", c.findAttribute) &&
        resolve(library, "ippGetCount", c.getCount) &&
        resolve(library, "ippGetResolution", c.getResolution) && resolve(library, "ippDelete", c.deleteIpp);
    if (!all)
        return {std::nullopt, QString::fromLocal8Bit(dlerror())};
    return {c, {}};
}

const CupsLoad& cupsLoad() {
    static const CupsLoad load = loadCups();
    return load;
}

core::Failure noLibraryFailure() {
    return core::Failure{
        QStringLiteral("Нет связи с системой печати CUPS: библиотека libcups не загружена (%1). "
                       "Наклейка не напечатана.")
            .arg(cupsLoad().reason)};
}

struct IppDeleter {
    void operator()(ipp_t* ipp) const { cupsLoad().cups->deleteIpp(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

QString lastCupsError() {
    return QString::fromUtf8(cupsLoad().cups->lastErrorString());
}

// The scheduler could not be reached at all, as opposed to answering with a refusal.
bool noScheduler(ipp_status_t status) {
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

core::Failure noSchedulerFailure() {
    return core::Failure{
        QStringLiteral("Нет связи с системой печати CUPS: %1. Наклейка не напечатана.").arg(lastCupsError())};
}

core::Failure noQueueFailure(const QString& queue) {
    return core::Failure{
        QStringLiteral("Принтер «%1» не найден в системе печати CUPS. Наклейка не напечатана.").arg(queue)};
}

} // namespace

QString schedulerQueueName(const QString& queue) {
    return queue.section(u'/', 0, 0);
}

core::Result<std::optional<PrintResolution>> queueDefaultResolution(const QString& queue) {
    const QString name = schedulerQueueName(queue);
    if (name.isEmpty())
        return core::Failure{QStringLiteral("Не выбран принтер. Наклейка не напечатана.")};
    if (!cupsLoad().cups)
        return noLibraryFailure();
    const Cups& cups = *cupsLoad().cups;

    char uri[HTTP_MAX_URI];
    cups.assembleUriF(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", cups.port(),
                      "/printers/%s", name.toUtf8().constData());
    ipp_t* request = cups.newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups.user());
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                   "printer-resolution-default");
    // cupsDoRequest takes the request and frees it.
    const IppPtr response(cups.doRequest(CUPS_HTTP_DEFAULT, request, "/"));
    // The scheduler answers a refusal with a response of its own; no response at all means there was
    // no conversation (no scheduler, or it went away).
    const ipp_status_t status = cups.lastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return noQueueFailure(name);
    if (!response || noScheduler(status))
        return noSchedulerFailure();
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE)
        return core::Failure{
            QStringLiteral(
                "Система печати CUPS не сообщила параметры принтера «%1»: %2. Наклейка не напечатана.")
                .arg(name, lastCupsError())};

    ipp_attribute_t* attribute =
        cups.findAttribute(response.get(), "printer-resolution-default", IPP_TAG_RESOLUTION);
    if (!attribute || cups.getCount(attribute) < 1)
        return std::optional<PrintResolution>{};
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int x = cups.getResolution(attribute, 0, &y, &units);
    PrintResolution resolution{x, y};
    if (units == IPP_RES_PER_CM) // dots per centimetre, to the nearest dot per inch
        resolution = {int(x * 2.54 + 0.5), int(y * 2.54 + 0.5)};
    if (resolution.x <= 0 || resolution.y <= 0)
        return std::optional<PrintResolution>{};
    return std::optional<PrintResolution>{resolution};
}

core::Result<int> submitPrintFile(const QString& queue, const QString& file, const QString& title,
                                  int copies) {
    const QString name = schedulerQueueName(queue);
    if (name.isEmpty())
        return core::Failure{QStringLiteral("Не выбран принтер. Наклейка не напечатана.")};
    if (!cupsLoad().cups)
        return noLibraryFailure();
    const Cups& cups = *cupsLoad().cups;
    cups_option_t* options = nullptr;
    int optionCount = 0;
    if (copies > 1)
        optionCount = cups.addOption("copies", QByteArray::number(copies).constData(), optionCount, &options);
    const int job =
        cups.printFile2(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), QFile::encodeName(file).constData(),
                        title.toUtf8().constData(), optionCount, options);
    cups.freeOptions(optionCount, options);
    if (job > 0)
        return job;
    const ipp_status_t status = cups.lastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return noQueueFailure(name);
    if (noScheduler(status))
        return noSchedulerFailure();
    return core::Failure{
        QStringLiteral(
            "Система печати CUPS не приняла задание для принтера «%1»: %2. Наклейка не напечатана.")
            .arg(name, lastCupsError())};
}

} // namespace kalibr::platform
