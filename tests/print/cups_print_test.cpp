// Printing the sticker from the window through a real CUPS spooler: the queue is chosen as in the
// print dialog, the job goes through the scheduler and its PDF filter, and the page that comes out is
// checked, on queues of two resolutions.
#include "app/widgets.h"
#include "platform/programfolder.h"
#include "printedpage.h"
#include "privatecups.h"
#include "sticker/stickerpixels.h"
#include "sticker/stickerprint.h"
#include "sticker/stickerrender.h"
#include "sticker/stickertestdata.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::sticker;
using namespace kalibr::test;

namespace {

// A label printer's queue and an office laser's, each reporting its own default resolution.
struct Queue {
    const char* name;
    int dpi;
};
const Queue kLabel300{"label300", 300};
const Queue kLaser600{"laser600", 600};

constexpr int kPageDpi = 150; // the whole page, to see what else is on it
constexpr double kPointsPerMm = 72.0 / 25.4;

// The window on its "Наклейка" tab with a spooler of its own that has two PDF queues; the print
// dialog's answer picks one of them, as a technician picks it in the dialog's list.
class CupsPrint : public ::testing::Test {
protected:
    void SetUp() override {
        QString reason;
        ASSERT_TRUE(cups.start(&reason)) << reason.toStdString();
        for (const Queue& q : {kLabel300, kLaser600})
            ASSERT_TRUE(cups.addPdfQueue(QString::fromLatin1(q.name), q.dpi, &reason))
                << reason.toStdString();
        cups.useFromThisProcess();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(renders.isValid());
        platform::setProgramFolderOverride(folder.path());
        fx.switchToTab(2);
        fx.messages.clear();
        dialog.configure = [this](QPrinter& printer) {
            listed = QPrinterInfo::availablePrinterNames();
            printer.setPrinterName(queue);
            chosenName = printer.printerName();
            chosenFormat = printer.outputFormat();
            printable = printer.pageRect(QPrinter::Point);
            if (whileChoosing)
                whileChoosing();
        };
    }
    void TearDown() override { platform::setProgramFolderOverride(previousFolder_); }

    TForm1& form() { return *fx.form; }
    // The second worked example's texts on the sticker tab, drawn with "Просмотр".
    void drawExamplePreview() {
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
    }
    // Button1 lies outside the client area: the keyboard presses it, here its click.
    void pressButton1() { form().Button1->click(); }

    // Prints on the queue chosen, waits for the spooler to finish the job and renders the one page
    // that came out.
    QImage printAndRender() {
        const int shownBefore = dialog.shownCount;
        std::map<QString, std::size_t> jobsBefore;
        for (const QString& q : cups.queues())
            jobsBefore[q] = cups.jobs(q).size();
        pressButton1();
        EXPECT_EQ(dialog.shownCount, shownBefore + 1);
        EXPECT_TRUE(fx.messages.shown.empty()) << fx.messages.texts().join(u'\n').toStdString();
        EXPECT_TRUE(listed.contains(queue)) << listed.join(u',').toStdString();
        EXPECT_EQ(chosenName, queue);
        EXPECT_EQ(chosenFormat, QPrinter::NativeFormat) << "printed through the spooler, not to a file";

        // Nothing is saved on the way, in the program's folder or anywhere else.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{});
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("f:\\myBMP.bmp")));

        QString reason;
        if (!cups.waitForCompletedJobs(queue, int(jobsBefore[queue]) + 1, &reason)) {
            ADD_FAILURE() << reason.toStdString();
            return {};
        }
        for (const QString& other : cups.queues())
            EXPECT_TRUE(other == queue || cups.jobs(other).size() == jobsBefore[other])
                << "a job on " << other.toStdString();
        EXPECT_EQ(pdfPages(output(), &reason), 1) << reason.toStdString();
        const QImage page = renderPage(output(), kPageDpi, renders.filePath(QStringLiteral("page")), &reason);
        EXPECT_FALSE(page.isNull()) << reason.toStdString();
        return page;
    }

    QString output() const { return cups.outputFile(queue); }

    PrivateCups cups;
    QTemporaryDir folder;  // the program's folder
    QTemporaryDir renders; // the pages rendered
    FormFixture fx;
    const QString previousFolder_ = platform::programFolderOverride(); // restored afterwards
    FolderOpenRecorder opened;
    PrintDialogAnswer dialog;

    QString queue = QString::fromLatin1(kLabel300.name); // the queue the dialog chooses
    std::function<void()> whileChoosing;                 // runs as the dialog closes

    QStringList listed;
    QString chosenName;
    QPrinter::OutputFormat chosenFormat = QPrinter::PdfFormat;
    QRectF printable; // in points on the paper
};

TEST_F(CupsPrint, PreviewComesOutOnOnePageWhereItWasDrawn) {
    drawExamplePreview();
    const QImage preview = form().Image1->picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(preview.size(), QSize(405, 60));
    const TStickerFields drawn = form().ReadStickerFields();
    // Printed is the preview as last drawn, not the texts as they are now.
    form().Edit_company->setText(QStringLiteral("Другая мастерская"));

    const QImage page = printAndRender();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(form().Image1->picture().convertToFormat(QImage::Format_RGB32), preview) << "left as it was";
    EXPECT_EQ(page.size(), QSize(1240, 1755)) << "A4 (595 × 842 points), the queue's paper";
    const int resolution = kLabel300.dpi; // printer pixels are the queue's own dots

    // The preview is stretched over 1500 × 160 printer pixels at the top left of the printable
    // area. That part is rendered at twice the printer's resolution, where each preview pixel is
    // a block of about 7.4 × 5.3 pixels (poppler smooths a picture enlarged less than four times,
    // which would blur the one-pixel lines), and compared at the blocks' centres.
    const double zoom = 2.0;
    const QPointF origin = printable.topLeft() * resolution * zoom / 72.0;
    const QRect area = QRectF(origin, QSizeF(1500, 160) * zoom).toAlignedRect().adjusted(-40, -40, 40, 40);
    QString reason;
    const QImage picture = renderPage(output(), int(resolution * zoom),
                                      renders.filePath(QStringLiteral("picture")), &reason, area);
    ASSERT_EQ(picture.size(), area.size()) << reason.toStdString();
    const double sx = 1500.0 * zoom / preview.width();
    const double sy = 160.0 * zoom / preview.height();
    const auto printedBlack = [&](int px, int py) {
        return isBlack(picture, int(origin.x() - area.x() + (px + 0.5) * sx),
                       int(origin.y() - area.y() + (py + 0.5) * sy));
    };

    // The frame and the column lines are where the preview has them.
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

// On paper the sticker is as large as the queue's own resolution makes 1500 × 160 of its dots: the
// frame of the preview is measured in millimetres on the page that comes out of each queue.
TEST_F(CupsPrint, StickerSizeOnPaperFollowsTheQueuesResolution) {
    drawExamplePreview();
    const QImage preview = form().Image1->picture().convertToFormat(QImage::Format_RGB32);
    // The preview's black: its frame, from its top left corner to its right and bottom edges.
    QRect frame;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            if (isBlack(preview, x, y))
                frame |= QRect(x, y, 1, 1);
    ASSERT_GT(frame.width(), 250);
    ASSERT_GT(frame.height(), 50);

    struct Case {
        const Queue& queue;
        double pictureWidthMm, pictureHeightMm; // the whole 405 × 60 preview on paper
    };
    const Case cases[] = {{kLabel300, 127.0, 13.547}, {kLaser600, 63.5, 6.773}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue.name);
        queue = QString::fromLatin1(c.queue.name);
        ASSERT_FALSE(printAndRender().isNull());
        ASSERT_TRUE(fx.messages.shown.empty()) << fx.messages.texts().join(u'\n').toStdString();

        // A preview pixel is 1500 / 405 dots wide and 160 / 60 dots high.
        const double mmPerDotX = 25.4 / c.queue.dpi * 1500 / 405;
        const double mmPerDotY = 25.4 / c.queue.dpi * 160 / 60;
        EXPECT_NEAR(405 * mmPerDotX, c.pictureWidthMm, 0.001);
        EXPECT_NEAR(60 * mmPerDotY, c.pictureHeightMm, 0.001);
        const QPointF origin = printable.topLeft() / kPointsPerMm; // the printable area's corner
        const QRectF expected(origin + QPointF(frame.left() * mmPerDotX, frame.top() * mmPerDotY),
                              QSizeF(frame.width() * mmPerDotX, frame.height() * mmPerDotY));

        // Around the picture at 1200 dpi, where a dot of a 300 dpi printer is 4 pixels.
        QString reason;
        const QRectF printed = blackBoundsMm(
            output(), QRectF(origin - QPointF(3, 3), QSizeF(c.pictureWidthMm + 6, c.pictureHeightMm + 6)),
            1200, renders.filePath(queue), &reason);
        ASSERT_FALSE(printed.isNull()) << reason.toStdString();
        std::printf("[ measured ] %s: frame %.2f x %.2f mm at %.2f, %.2f mm (expected %.2f x %.2f at %.2f, "
                    "%.2f); the whole picture %.2f x %.2f mm\n",
                    c.queue.name, printed.width(), printed.height(), printed.left(), printed.top(),
                    expected.width(), expected.height(), expected.left(), expected.top(),
                    printed.width() * 405 / frame.width(), printed.height() * 60 / frame.height());
        EXPECT_NEAR(printed.left(), expected.left(), 0.1);
        EXPECT_NEAR(printed.top(), expected.top(), 0.1);
        EXPECT_NEAR(printed.width(), expected.width(), 0.1);
        EXPECT_NEAR(printed.height(), expected.height(), 0.1);
    }
}

TEST_F(CupsPrint, BeforeAnyPreviewABlankPageComesOut) {
    ASSERT_FALSE(form().Image1->hasPicture());
    const QImage page = printAndRender();
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(allWhite(page, page.rect()));
}

// Qt's own print dialog lists the scheduler's queues and nothing to print to a file; the queue picked
// in its list is the one the page goes to, at that queue's resolution.
TEST_F(CupsPrint, RealDialogChoosesTheQueue) {
    platform::setPrintDialogSink(nullptr);
    drawExamplePreview();
    QStringList choices;
    bool answered = false;
    QObject timers; // declared last, gone first: no answer is left waiting after the print
    std::function<void()> answer = [&] {
        auto* printDialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!printDialog || !printDialog->isVisible()) {
            QTimer::singleShot(0, &timers, answer); // not up yet
            return;
        }
        answered = true;
        auto* list = printDialog->findChild<QComboBox*>(QStringLiteral("printers"));
        if (!list) {
            ADD_FAILURE() << "the dialog has no list of printers";
            printDialog->reject();
            return;
        }
        for (int i = 0; i < list->count(); ++i)
            choices << list->itemText(i);
        list->setCurrentIndex(list->findText(QString::fromLatin1(kLaser600.name)));
        static_cast<QDialog*>(printDialog)->accept();
    };
    QTimer::singleShot(0, &timers, answer);
    pressButton1();
    platform::setPrintDialogSink(&dialog);

    ASSERT_TRUE(answered);
    EXPECT_TRUE(choices.contains(QString::fromLatin1(kLabel300.name))) << choices.join(u',').toStdString();
    EXPECT_TRUE(choices.contains(QString::fromLatin1(kLaser600.name))) << choices.join(u',').toStdString();
    EXPECT_EQ(choices.size(), 2) << "only the queues: " << choices.join(u',').toStdString();
    EXPECT_TRUE(fx.messages.shown.empty()) << fx.messages.texts().join(u'\n').toStdString();
    QString reason;
    ASSERT_TRUE(cups.waitForCompletedJobs(QString::fromLatin1(kLaser600.name), 1, &reason))
        << reason.toStdString();
    EXPECT_TRUE(cups.jobs(QString::fromLatin1(kLabel300.name)).empty());
    queue = QString::fromLatin1(kLaser600.name);
    const QRectF printed =
        blackBoundsMm(output(), QRectF(0, 0, 210, 60), 600, renders.filePath(queue), &reason);
    ASSERT_FALSE(printed.isNull()) << reason.toStdString();
    EXPECT_LT(printed.width(), 63.5) << "the frame, inside a picture 63.5 mm wide";
    EXPECT_GT(printed.width(), 40.0);
}

// Button1 is never seen: Space presses it when it has the focus, and the job goes out.
TEST_F(CupsPrint, Button1PressedBySpacePrints) {
    form().show();
    form().Prosmotr_Button->click();
    form().Button1->setFocus();
    QTest::keyClick(form().Button1, Qt::Key_Space);
    EXPECT_EQ(dialog.shownCount, 1);
    QString reason;
    EXPECT_TRUE(cups.waitForCompletedJobs(queue, 1, &reason)) << reason.toStdString();
    EXPECT_TRUE(fx.messages.shown.empty()) << fx.messages.texts().join(u'\n').toStdString();
}

TEST_F(CupsPrint, CancelledDialogSendsNoJob) {
    dialog.accept = false;
    form().Prosmotr_Button->click();
    pressButton1();
    EXPECT_EQ(dialog.shownCount, 1);
    for (const QString& q : cups.queues())
        EXPECT_TRUE(cups.jobs(q).empty()) << q.toStdString();
    EXPECT_TRUE(fx.messages.shown.empty());
}

// The queue chosen is gone by the time the page is sent (the scheduler stopped): the error box says
// so, and the window goes on.
TEST_F(CupsPrint, ASchedulerGoneAfterTheChoiceIsReportedInTheErrorBox) {
    whileChoosing = [this] { cups.stop(); };
    form().Prosmotr_Button->click();
    pressButton1();
    EXPECT_EQ(dialog.shownCount, 1);
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    const platform::Message& box = fx.messages.shown[0];
    EXPECT_EQ(box.icon, platform::MessageIcon::Critical);
    EXPECT_EQ(box.caption, platform::applicationTitle());
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Нет связи с системой печати CUPS: ")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("Наклейка не напечатана."))) << box.text.toStdString();
    EXPECT_FALSE(QFile::exists(output()));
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
