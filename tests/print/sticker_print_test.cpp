// The sticker's print module without a window, as a command-line program uses it: a QGuiApplication
// on the offscreen platform, a private CUPS scheduler with queues of different resolutions, and the
// picture measured in millimetres on the page that comes out of each.
#include "platform/brokenpipe.h"
#include "printedpage.h"
#include "privatecups.h"
#include "sticker/stickerprint.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace kalibr;
using namespace kalibr::sticker;
using namespace kalibr::test;

namespace {

struct Queue {
    const char* name;
    int reportedDpi; // 0: a queue without a driver, which reports no resolution
};
const Queue kQueues[] = {{"label300", 300}, {"laser600", 600}, {"raw", 0}};

QString nameOf(const Queue& q) {
    return QString::fromLatin1(q.name);
}

class StickerPrintModule : public ::testing::Test {
protected:
    void SetUp() override {
        QString reason;
        ASSERT_TRUE(cups.start(&reason)) << reason.toStdString();
        for (const Queue& q : kQueues) {
            const bool added = q.reportedDpi ? cups.addPdfQueue(nameOf(q), q.reportedDpi, &reason)
                                             : cups.addRawQueue(nameOf(q), &reason);
            ASSERT_TRUE(added) << reason.toStdString();
        }
        cups.useFromThisProcess();
        ASSERT_TRUE(folder.isValid());
    }

    // A preview-sized picture black to its edges, so that the black on the page is the picture.
    static QImage blackPicture() {
        QImage picture(405, 60, QImage::Format_RGB32);
        picture.fill(Qt::black);
        return picture;
    }

    PrivateCups cups;
    QTemporaryDir folder;
};

TEST_F(StickerPrintModule, PictureIsPrintedAtTheQueuesOwnResolution) {
    struct Case {
        const Queue& queue;
        int dpi;
        double widthMm, heightMm; // 1500 × 160 pixels at dpi
    };
    const Case cases[] = {
        {kQueues[0], 300, 127.0, 13.547},
        {kQueues[1], 600, 63.5, 6.773},
        {kQueues[2], kFallbackPrintDpi, 63.5, 6.773},
    };
    for (const Case& c : cases) {
        const QString queue = nameOf(c.queue);
        SCOPED_TRACE(c.queue.name);
        const auto printed = printStickerPreview(blackPicture(), {queue});
        ASSERT_TRUE(printed.ok()) << printed.error().toStdString();
        EXPECT_EQ(printed->queue, queue);
        EXPECT_EQ(printed->resolution.x, c.dpi);
        EXPECT_EQ(printed->resolution.y, c.dpi);
        EXPECT_EQ(printed->resolutionReported, c.queue.reportedDpi != 0);
        const QSizeF expected = printedPictureMillimetres(printed->resolution);
        EXPECT_NEAR(expected.width(), c.widthMm, 0.001);
        EXPECT_NEAR(expected.height(), c.heightMm, 0.001);

        QString reason;
        ASSERT_TRUE(cups.waitForCompletedJobs(queue, 1, &reason)) << reason.toStdString();
        const auto jobs = cups.jobs(queue);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(printed->jobId, jobs[0].id) << "the id of the job the scheduler made";
        // What came out of the printer, or for the queue without a driver what it was sent.
        const QString page =
            c.queue.reportedDpi ? cups.outputFile(queue) : cups.spooledDocument(printed->jobId);
        EXPECT_EQ(pdfPages(page, &reason), 1) << reason.toStdString();

        // The top of the page, where the picture is, rendered at 600 dpi (a pixel is 0.042 mm).
        const QRectF picture =
            blackBoundsMm(page, QRectF(0, 0, 210, 60), 600, folder.filePath(queue), &reason);
        ASSERT_FALSE(picture.isNull()) << "no picture on the page " << reason.toStdString();
        std::printf("[ measured ] %s: %.2f x %.2f mm at %.2f, %.2f mm\n", c.queue.name, picture.width(),
                    picture.height(), picture.left(), picture.top());
        EXPECT_NEAR(picture.width(), c.widthMm, 0.1);
        EXPECT_NEAR(picture.height(), c.heightMm, 0.1);
    }
}

// Nothing is sent when the queue cannot take the job, and the technician reads why.
TEST_F(StickerPrintModule, AQueueThatCannotBeReachedPrintsNothingAndSaysWhy) {
    struct Case {
        const char* queue;
        bool schedulerStopped;
        const char* message; // the whole text, or its start when the scheduler's own words follow
    };
    const Case cases[] = {
        {"", false, "Не выбран принтер. Наклейка не напечатана."},
        {"nosuch", false, "Принтер «nosuch» не найден в системе печати CUPS. Наклейка не напечатана."},
        {"label300", true, "Нет связи с системой печати CUPS: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        if (c.schedulerStopped)
            cups.stop();
        const auto printed = printStickerPreview(blackPicture(), {QString::fromUtf8(c.queue)});
        ASSERT_FALSE(printed.ok());
        EXPECT_TRUE(printed.error().startsWith(QString::fromUtf8(c.message)))
            << printed.error().toStdString();
        EXPECT_TRUE(printed.error().endsWith(QStringLiteral("Наклейка не напечатана.")))
            << printed.error().toStdString();
    }
    // No job was ever made: the scheduler's first would have left its document in the spool.
    EXPECT_FALSE(QFile::exists(cups.spooledDocument(1)));
    for (const Queue& q : kQueues)
        EXPECT_FALSE(QFile::exists(cups.outputFile(nameOf(q)))) << q.name;
}

} // namespace

// No QApplication and no widgets: the module runs where a command-line program runs.
int main(int argc, char** argv) {
    platform::ignoreBrokenPipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
