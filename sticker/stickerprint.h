#pragma once
// Printing the sticker: the preview picture on one page of a CUPS queue, laid out at the queue's own
// resolution. No widgets: the window's print dialog only chooses the queue and then calls this, and
// a program without a display (a QGuiApplication on the offscreen platform) prints the same page.

#include "core/result.h"
#include "platform/cupsqueue.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kalibr::sticker {

// The preview is stretched over this many printer pixels at the top left of the printable area, as on
// the platform the program was made for, where a printer pixel was a dot of the printer.
inline constexpr int kPrintedPictureWidth = 1500;
inline constexpr int kPrintedPictureHeight = 160;

// The resolution a queue is printed at when the scheduler reports none of its own.
inline constexpr int kFallbackPrintDpi = 600;

struct StickerPrintJob {
    QString queue; // the CUPS queue, as chosen in the print dialog or named on a command line
    int copies = 1;
    QString title = QStringLiteral("Наклейка"); // the job's name in the queue
};

struct PrintedSticker {
    QString queue;                        // the queue's name as the scheduler knows it
    platform::PrintResolution resolution; // what the page was laid out at
    bool resolutionReported = false;      // false: the scheduler reported none, the fallback was used
    int jobId = 0;                        // the scheduler's job id
};

// The resolution the sticker is printed at on a queue that reports `reported`.
platform::PrintResolution stickerPrintResolution(const std::optional<platform::PrintResolution>& reported);

// The printed picture's size on paper at a resolution, in millimetres: 1500 × 160 printer pixels
// (127 × 13.5 mm at 300 dpi, 63.5 × 6.8 mm at 600 dpi).
QSizeF printedPictureMillimetres(const platform::PrintResolution& resolution);

// Prints `preview` (the picture of Image1 as last drawn) on one page of the queue's default paper,
// stretched over 1500 × 160 pixels of the queue's default resolution (600 dpi when the scheduler
// reports none) at the top left of the printable area; a null picture gives a blank page. Returns
// the job as the scheduler took it, or why nothing was printed, in the technician's words.
core::Result<PrintedSticker> printStickerPreview(const QImage& preview, const StickerPrintJob& job);

} // namespace kalibr::sticker
