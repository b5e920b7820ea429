#include "cupsqueue.h"

#include <QByteArray>
#include <QFile>

#include <cups/cups.h>

#include <memory>

namespace kalibr::platform {
namespace {

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

QString lastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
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

    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", name.toUtf8().constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-resolution-default");
    // cupsDoRequest takes the request and frees it.
    const IppPtr response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    // The scheduler answers a refusal with a response of its own; no response at all means there was
    // no conversation (no scheduler, or it went away).
    const ipp_status_t status = cupsLastError();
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
        ippFindAttribute(response.get(), "printer-resolution-default", IPP_TAG_RESOLUTION);
    if (!attribute || ippGetCount(attribute) < 1)
        return std::optional<PrintResolution>{};
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int x = ippGetResolution(attribute, 0, &y, &units);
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
    cups_option_t* options = nullptr;
    int optionCount = 0;
    if (copies > 1)
        optionCount = cupsAddOption("copies", QByteArray::number(copies).constData(), optionCount, &options);
    const int job =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), QFile::encodeName(file).constData(),
                       title.toUtf8().constData(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (job > 0)
        return job;
    const ipp_status_t status = cupsLastError();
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
