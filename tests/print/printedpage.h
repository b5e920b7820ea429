#pragma once
// What came out of a queue, read with poppler's tools: the pages of the PDF and a part of its first
// page rendered in grey, with the black found on it measured in millimetres.

#include <QImage>
#include <QRectF>
#include <QString>

namespace kalibr::test {

// The number of pages, or -1 with the reason in *error.
int pdfPages(const QString& pdf, QString* error);

// The first page at dpi; with a crop rectangle (in pixels at that resolution) only that part. The
// files go to prefix + ".pgm". A null image with the reason in *error.
QImage renderPage(const QString& pdf, int dpi, const QString& prefix, QString* error, const QRect& crop = {});

// The smallest rectangle holding every black pixel of the part `area` (millimetres from the page's
// top left corner) of the first page rendered at dpi, in millimetres from the same corner. Null when
// nothing there is black or the page cannot be rendered (then *error says why).
QRectF blackBoundsMm(const QString& pdf, const QRectF& area, int dpi, const QString& prefix, QString* error);

} // namespace kalibr::test
