#include "stickerprint.h"

#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryFile>

#include <cmath>

namespace kalibr::sticker {
namespace {

// The picture's rectangle in printer pixels. A printer whose dots are not square (600 × 300 dpi)
// has its pixels stretched down the page as they were across it, so the picture keeps its shape.
QRect pictureRect(const platform::PrintResolution& resolution) {
    const int height = int(std::lround(double(kPrintedPictureHeight) * resolution.x / resolution.y));
    return QRect(0, 0, kPrintedPictureWidth, height);
}

} // namespace

platform::PrintResolution stickerPrintResolution(const std::optional<platform::PrintResolution>& reported) {
    return reported ? *reported : platform::PrintResolution{kFallbackPrintDpi, kFallbackPrintDpi};
}

QSizeF printedPictureMillimetres(const platform::PrintResolution& resolution) {
    return {kPrintedPictureWidth * 25.4 / resolution.x, kPrintedPictureHeight * 25.4 / resolution.y};
}

core::Result<PrintedSticker> printStickerPreview(const QImage& preview, const StickerPrintJob& job) {
    const auto reported = platform::queueDefaultResolution(job.queue);
    if (!reported)
        return core::Failure{reported.error()};
    PrintedSticker printed;
    printed.queue = platform::schedulerQueueName(job.queue);
    printed.resolution = stickerPrintResolution(*reported);
    printed.resolutionReported = reported->has_value();

    // The page as the queue lays it out by default: its paper, its printable area, its colour mode.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(job.queue);
    const QPageLayout layout = printer.pageLayout();
    const QPrinter::ColorMode colorMode = printer.colorMode();

    // The page goes to a PDF file first and then to the queue as one job, whose id the scheduler
    // returns (Qt's own CUPS printing does the same but keeps the id to itself).
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kalibr-sticker-XXXXXX.pdf"));
    if (!file.open())
        return core::Failure{
            QStringLiteral("Не удалось создать временный файл для печати: %1. Наклейка не напечатана.")
                .arg(file.errorString())};
    file.close();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file.fileName());
    printer.setPageLayout(layout);
    printer.setColorMode(colorMode);
    printer.setResolution(printed.resolution.x);
    printer.setDocName(job.title);

    QPainter painter;
    if (!painter.begin(&printer))
        return core::Failure{QStringLiteral("Не удалось начать печать. Наклейка не напечатана.")};
    // Before any preview the picture is empty and the page comes out blank.
    if (!preview.isNull())
        painter.drawImage(pictureRect(printed.resolution), preview);
    if (!painter.end())
        return core::Failure{
            QStringLiteral("Не удалось записать страницу для печати. Наклейка не напечатана.")};

    const auto submitted = platform::submitPrintFile(job.queue, file.fileName(), job.title, job.copies);
    if (!submitted)
        return core::Failure{submitted.error()};
    printed.jobId = *submitted;
    return printed;
}

} // namespace kalibr::sticker
