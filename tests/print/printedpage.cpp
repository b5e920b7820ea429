/*
 * Reads a PDF back with poppler's command-line tools, run as child processes: pdfinfo for the page
 * count and pdftoppm for a grey bitmap of the first page or part of it. blackBoundsMm turns a
 * millimetre area into a pixel crop, renders only that crop and converts the bounding box of its
 * black pixels back to millimetres. Every tool failure passes through runTool, which leaves the
 * reason in *error.
 */
#include "printedpage.h"

#include "sticker/stickerpixels.h"

#include <QProcess>
#include <QRegularExpression>

#include <cmath>

namespace kalibr::test {
namespace {

constexpr double kMmPerInch = 25.4;

// Runs a poppler tool; its standard output, or a null string with the reason in *error.
QByteArray runTool(const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    process.start(program, arguments);
    // Every wait is unbounded. A tool that cannot start, or exits with a non-zero code, gives an
    // empty result, with QProcess's error text and the tool's standard error in *error.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1) || process.exitCode() != 0) {
        *error =
            QStringLiteral("%1 failed: %2 %3")
                .arg(program, process.errorString(), QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

int pdfPages(const QString& pdf, QString* error) {
    const QString info = QString::fromLocal8Bit(runTool(QStringLiteral("pdfinfo"), {pdf}, error));
    // MultilineOption lets ^ match at each line start, so only pdfinfo's "Pages:" line counts.
    // When pdfinfo failed the text is empty, giving -1 with *error already set.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage renderPage(const QString& pdf, int dpi, const QString& prefix, QString* error, const QRect& crop) {
    // -gray writes a PGM and -singlefile leaves the page number out of the file name, which is why
    // the image is read back from prefix + ".pgm".
    QStringList arguments{QStringLiteral("-r"),          QString::number(dpi), QStringLiteral("-gray"),
                          QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                          QStringLiteral("-l"),          QStringLiteral("1")};
    if (!crop.isNull())
        arguments << QStringLiteral("-x") << QString::number(crop.x()) << QStringLiteral("-y")
                  << QString::number(crop.y()) << QStringLiteral("-W") << QString::number(crop.width())
                  << QStringLiteral("-H") << QString::number(crop.height());
    runTool(QStringLiteral("pdftoppm"), arguments << pdf << prefix, error);
    return QImage(prefix + QStringLiteral(".pgm"));
}

QRectF blackBoundsMm(const QString& pdf, const QRectF& area, int dpi, const QString& prefix, QString* error) {
    const double pixelsPerMm = dpi / kMmPerInch;
    // Floor at the top left and ceiling at the bottom right keep the whole area inside the crop:
    // at 600 dpi (23.62 px/mm), 0, 0, 210, 60 mm becomes pixels 0 to 4961 across and 0 to 1418
    // down.
    const QRect crop(
        QPoint(int(std::floor(area.left() * pixelsPerMm)), int(std::floor(area.top() * pixelsPerMm))),
        QPoint(int(std::ceil(area.right() * pixelsPerMm)), int(std::ceil(area.bottom() * pixelsPerMm))));
    const QImage image = renderPage(pdf, dpi, prefix, error, crop);
    if (image.isNull())
        return {};
    // The box starts inverted, so the first black pixel sets all four edges; right still at -1
    // after the scan means nothing was black.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isBlack(image, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    // Pixel edges, not centres: a run of n black pixels is n pixels long.
    return QRectF(QPointF(crop.x() + left, crop.y() + top) / pixelsPerMm,
                  QPointF(crop.x() + right + 1, crop.y() + bottom + 1) / pixelsPerMm);
}

} // namespace kalibr::test
