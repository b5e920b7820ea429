// Printing the sticker through a real CUPS spooler: the queue is chosen as in the print dialog,
// the job goes through the scheduler and its PDF filter, and the page that comes out is checked.
#include "app/widgets.h"
#include "platform/programfolder.h"
#include "privatecups.h"
#include "sticker/stickerpixels.h"
#include "sticker/stickerrender.h"
#include "sticker/stickertestdata.h"
#include "support/testsupport.h"

#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::sticker;
using namespace kalibr::test;

namespace {

const QString kQueue = QStringLiteral("workshop");
constexpr int kPageDpi = 150; // the whole page, to see what else is on it

// Runs a poppler tool; its standard output, or a null string with the reason in *error.
QByteArray runTool(const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1) || process.exitCode() != 0) {
        *error =
            QStringLiteral("%1 failed: %2 %3")
                .arg(program, process.errorString(), QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    return process.readAllStandardOutput();
}

int pdfPages(const QString& pdf, QString* error) {
    const QString info = QString::fromLocal8Bit(runTool(QStringLiteral("pdfinfo"), {pdf}, error));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The first page at dpi; with a crop rectangle (in pixels at that resolution) only that part.
QImage renderPage(const QString& pdf, int dpi, const QString& prefix, QString* error,
                  const QRect& crop = {}) {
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

// The window on its "Наклейка" tab with a spooler of its own that has one PDF queue; the print
// dialog's answer picks that queue, as a technician picks it in the dialog's list.
class CupsPrint : public ::testing::Test {
protected:
    void SetUp() override {
        QString reason;
        ASSERT_TRUE(cups.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(cups.addPdfQueue(kQueue, &reason)) << reason.toStdString();
        cups.useFromThisProcess();
        ASSERT_TRUE(folder.isValid());
        platform::setProgramFolderOverride(folder.path());
        fx.switchToTab(2);
        fx.messages.clear();
        dialog.configure = [this](QPrinter& printer) {
            listed = QPrinterInfo::availablePrinterNames();
            printer.setPrinterName(kQueue);
            chosenName = printer.printerName();
            chosenFormat = printer.outputFormat();
            resolution = printer.resolution();
            printable = printer.pageRect(QPrinter::Point);
        };
    }
    void TearDown() override { platform::setProgramFolderOverride(previousFolder_); }

    TForm1& form() { return *fx.form; }
    // Button1 lies outside the client area: the keyboard presses it, here its click.
    void pressButton1() { form().Button1->click(); }

    // Prints, waits for the spooler to finish the job and renders the one page that came out.
    QImage printAndRender() {
        pressButton1();
        EXPECT_EQ(dialog.shownCount, 1);
        EXPECT_TRUE(fx.messages.shown.empty()) << fx.messages.texts().join(u'\n').toStdString();
        EXPECT_TRUE(listed.contains(kQueue)) << listed.join(u',').toStdString();
        EXPECT_EQ(chosenName, kQueue);
        EXPECT_EQ(chosenFormat, QPrinter::NativeFormat) << "printed through the spooler, not to a file";

        QString reason;
        if (!cups.waitForCompletedJobs(kQueue, 1, &reason)) {
            ADD_FAILURE() << reason.toStdString();
            return {};
        }
        EXPECT_EQ(pdfPages(cups.outputFile(), &reason), 1) << reason.toStdString();
        const QImage page =
            renderPage(cups.outputFile(), kPageDpi, folder.filePath(QStringLiteral("page")), &reason);
        EXPECT_FALSE(page.isNull()) << reason.toStdString();
        return page;
    }

    PrivateCups cups;
    QTemporaryDir folder;
    FormFixture fx;
    const QString previousFolder_ = platform::programFolderOverride(); // restored afterwards
    FolderOpenRecorder opened;
    PrintDialogAnswer dialog;

    QStringList listed;
    QString chosenName;
    QPrinter::OutputFormat chosenFormat = QPrinter::PdfFormat;
    int resolution = 0;
    QRectF printable; // in points on the paper
};

TEST_F(CupsPrint, PreviewComesOutOnOnePageWhereItWasDrawn) {
    const TStickerFields f = secondExampleFields();
    const auto set = [](QLineEdit* edit, const std::u16string& text) {
        edit->setText(QString::fromStdU16String(text));
    };
    set(form().sEdit1, f.Stamp);
    set(form().Edit_VIN2, f.VIN);
    set(form().Edit_VRN2, f.VRN);
    set(form().Edit_tyresize2, f.Tyresize);
    set(form().Edit_company, f.Company);
    set(form().Edit_adress1, f.Adress1);
    set(form().Edit_phone, f.Phone);
    form().Prosmotr_Button->click();
    const QImage preview = form().Image1->picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(preview.size(), QSize(405, 60));

    const QImage page = printAndRender();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(1240, 1755)) << "A4 (595 × 842 points), the queue's paper";
    ASSERT_GE(resolution, 300);

    // The preview is stretched over 1500 × 160 printer pixels at the top left of the printable
    // area. That part is rendered at twice the printer's resolution, where each preview pixel is
    // a block of about 7.4 × 5.3 pixels (poppler smooths a picture enlarged less than four times,
    // which would blur the one-pixel lines), and compared at the blocks' centres.
    const double zoom = 2.0;
    const QPointF origin = printable.topLeft() * resolution * zoom / 72.0;
    const QRect area = QRectF(origin, QSizeF(1500, 160) * zoom).toAlignedRect().adjusted(-40, -40, 40, 40);
    QString reason;
    const QImage picture = renderPage(cups.outputFile(), int(resolution * zoom),
                                      folder.filePath(QStringLiteral("picture")), &reason, area);
    ASSERT_EQ(picture.size(), area.size()) << reason.toStdString();
    const double sx = 1500.0 * zoom / preview.width();
    const double sy = 160.0 * zoom / preview.height();
    const auto printedBlack = [&](int px, int py) {
        return isBlack(picture, int(origin.x() - area.x() + (px + 0.5) * sx),
                       int(origin.y() - area.y() + (py + 0.5) * sy));
    };

    // The frame and the column lines are where the preview has them.
    const TStickerFields drawn = form().ReadStickerFields();
    const int frameRight = std::min(previewFrameRight(drawn), preview.width() - 1);
    ASSERT_TRUE(isBlack(preview, frameRight, 30)) << "the preview's right edge at " << frameRight;
    // Each line is reported once, with the number of its preview pixels that did not come out black.
    const auto missingOnRow = [&](int y) {
        int missing = 0;
        for (int x = 2; x <= frameRight; ++x)
            missing += printedBlack(x, y) ? 0 : 1;
        return missing;
    };
    EXPECT_EQ(missingOnRow(2), 0) << "top edge";
    EXPECT_EQ(missingOnRow(58), 0) << "bottom edge";
    for (int x : {2, 20, 143, previewColumn3LineX(drawn), frameRight}) {
        int missing = 0;
        for (int y = 2; y <= 58; ++y)
            missing += printedBlack(x, y) ? 0 : 1;
        EXPECT_EQ(missing, 0) << "vertical line at preview x " << x;
    }

    // The rest of the picture, texts included, matches the preview pixel for pixel.
    int differing = 0, ink = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) {
            ink += isBlack(preview, x, y) ? 1 : 0;
            differing += isBlack(preview, x, y) != printedBlack(x, y) ? 1 : 0;
        }
    EXPECT_GT(ink, 2000) << "frame, lines and texts";
    EXPECT_EQ(differing, 0) << "of " << ink << " black preview pixels";
    EXPECT_TRUE(allWhite(picture, QRect(0, 0, area.width(), 30))) << "above the picture";
    EXPECT_TRUE(allWhite(picture, QRect(0, area.height() - 30, area.width(), 30))) << "below it";

    // Nothing else is on the page.
    const QRect elsewhere =
        QRectF(printable.topLeft() * kPageDpi / 72.0, QSizeF(1500, 160) * kPageDpi / resolution)
            .toAlignedRect()
            .adjusted(-2, -2, 2, 2);
    EXPECT_TRUE(allWhite(page, QRect(0, elsewhere.bottom() + 1, page.width(), page.height())));
    EXPECT_TRUE(allWhite(page, QRect(elsewhere.right() + 1, 0, page.width(), page.height())));
    EXPECT_TRUE(allWhite(page, QRect(0, 0, elsewhere.left(), page.height())));
    EXPECT_TRUE(allWhite(page, QRect(0, 0, page.width(), elsewhere.top())));
    EXPECT_FALSE(allWhite(page, elsewhere)) << "the picture itself";
}

TEST_F(CupsPrint, BeforeAnyPreviewABlankPageComesOut) {
    ASSERT_FALSE(form().Image1->hasPicture());
    const QImage page = printAndRender();
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(allWhite(page, page.rect()));
}

TEST_F(CupsPrint, CancelledDialogSendsNoJob) {
    dialog.accept = false;
    form().Prosmotr_Button->click();
    pressButton1();
    EXPECT_EQ(dialog.shownCount, 1);
    EXPECT_TRUE(cups.jobs(kQueue).empty());
}

// A scheduler that cannot start makes the test fail with the scheduler's own words.
TEST(PrivateCupsStart, FailureCarriesTheSchedulersReason) {
    PrivateCups cups;
    cups.extraConfiguration = QStringLiteral("NoSuchDirective yes");
    QString reason;
    ASSERT_FALSE(cups.start(&reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("NoSuchDirective"))) << reason.toStdString();
}

} // namespace
