// The sticker commands of the window: preview and save (with its refusals). Printing goes through a
// real spooler, in tests/print.
#include "app/widgets.h"
#include "platform/programfolder.h"
#include "sticker/stickerrender.h"
#include "stickerpixels.h"
#include "stickertestdata.h"
#include "support/smalldisk.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::sticker;
using namespace kalibr::test;

namespace {

// Caption of the confirmation and of the missing-VRN message; a failed save uses the application
// title instead, as FailedSaveShowsTheErrorAndNothingAfterIt checks.
const QString kAttention = QStringLiteral("Внимание!");
// Text of the one confirmation each successful save shows; tests compare whole message lists
// against repeats of it to count saves.
const QString kSaved = QStringLiteral("Изображение сохранено в директорию программы");

// The window on its "Наклейка" tab, the program's folder in a temporary directory, the folder
// opener answered.
class StickerCommands : public ::testing::Test {
protected:
    // The temporary folder must exist before it becomes the program-folder override, so every save
    // in a test lands in it; clearing the messages after switching to tab index 2 keeps anything
    // shown during setup out of the tests' counts.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        platform::setProgramFolderOverride(folder.path());
        fx.switchToTab(2);
        fx.messages.clear();
    }
    // Puts back the override captured in previousFolder_ when the fixture was built, so a test
    // that points it elsewhere (a missing folder, the small disk) does not carry that into the
    // next test.
    void TearDown() override { platform::setProgramFolderOverride(previousFolder_); }

    // Shorthand for the fixture's window; the reference is valid only while fx lives.
    TForm1& form() { return *fx.form; }

    // Writes each of the fifteen texts into its edit box, so the test's fields and the window hold
    // the same values; the commands then read them back through those boxes.
    void setTexts(const TStickerFields& f) {
        const auto set = [](QLineEdit* edit, const std::u16string& text) {
            edit->setText(QString::fromStdU16String(text));
        };
        set(form().sEdit1, f.Stamp);
        set(form().Date_Edit2, f.Date);
        set(form().Edit_Tach2, f.Tach);
        set(form().Edit_skzi2, f.Skzi);
        set(form().Edit_VIN2, f.VIN);
        set(form().Edit_VRN2, f.VRN);
        set(form().Edit_w2, f.W);
        set(form().Edit_k2, f.K);
        set(form().Edit_l2, f.L);
        set(form().Edit_tyresize2, f.Tyresize);
        set(form().Edit_company, f.Company);
        set(form().Edit_adress1, f.Adress1);
        set(form().Edit_adress2, f.Adress2);
        set(form().Edit_adress3, f.Adress3);
        set(form().Edit_phone, f.Phone);
    }

    // A real left click, so the button's own handler runs the command, messages included.
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Lists files only, hidden and system ones too, so a leftover temporary or dot-named file
    // would break the equality checks; subfolders are checked separately.
    QStringList filesInFolder() const {
        return QDir(folder.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir folder;
    FormFixture fx;
    // Initialised when the fixture is constructed, before SetUp replaces the override, so it holds
    // the value to restore.
    const QString previousFolder_ = platform::programFolderOverride(); // restored afterwards
    // Records each folder-open request; a successful save is expected to add exactly one entry.
    FolderOpenRecorder opened;
};

// ---- reading the texts ----

TEST_F(StickerCommands, ReadStickerFieldsTakesEveryTextUnchanged) {
    // The VRN gets spaces at both ends and lower-case letters; reading it back unchanged shows
    // ReadStickerFields neither trims nor changes case.
    TStickerFields f = secondExampleFields();
    f.VRN = u" а123вс 77 "; // untrimmed, any case
    setTexts(f);
    const TStickerFields read = form().ReadStickerFields();
    // Each field is compared on its own, so a failure names the text that changed.
    EXPECT_EQ(read.Stamp, f.Stamp);
    EXPECT_EQ(read.Date, f.Date);
    EXPECT_EQ(read.Tach, f.Tach);
    EXPECT_EQ(read.Skzi, f.Skzi);
    EXPECT_EQ(read.VIN, f.VIN);
    EXPECT_EQ(read.VRN, f.VRN);
    EXPECT_EQ(read.W, f.W);
    EXPECT_EQ(read.K, f.K);
    EXPECT_EQ(read.L, f.L);
    EXPECT_EQ(read.Tyresize, f.Tyresize);
    EXPECT_EQ(read.Company, f.Company);
    EXPECT_EQ(read.Adress1, f.Adress1);
    EXPECT_EQ(read.Adress2, f.Adress2);
    EXPECT_EQ(read.Adress3, f.Adress3);
    EXPECT_EQ(read.Phone, f.Phone);
}

// ---- "Просмотр" ----

TEST_F(StickerCommands, PreviewDrawsIntoImage1AndRedrawsWithoutTrace) {
    TStickerFields f = secondExampleFields();
    // A 21-character name gives the first preview ink that the later two-character name must not
    // leave behind.
    f.Company = u"Тахосервис-Центр Плюс";
    setTexts(f);
    click(form().Prosmotr_Button);
    ASSERT_TRUE(form().Image1->hasPicture());
    // Left uninitialised: an exact match means the preview paints every pixel of the 405×60
    // picture itself.
    QImage expected(405, 60, QImage::Format_RGB32);
    DrawStickerPreview(f, expected);
    EXPECT_EQ(form().Image1->picture().size(), QSize(405, 60));
    EXPECT_EQ(form().Image1->picture(), expected);

    form().Edit_company->setText(QStringLiteral("ТС"));
    click(form().Prosmotr_Button);
    f.Company = u"ТС";
    // Filled white before drawing; equality with the window's second picture shows nothing of the
    // first name survives.
    QImage fresh(405, 60, QImage::Format_RGB32);
    fresh.fill(Qt::white);
    DrawStickerPreview(f, fresh);
    EXPECT_EQ(form().Image1->picture(), fresh) << "nothing of the longer name is left";
    // Previewing never shows a message.
    EXPECT_TRUE(fx.messages.shown.empty());
}

// ---- "Сохранить" ----

TEST_F(StickerCommands, SaveWritesTheBmpSaysSoThenOpensTheFolder) {
    const TStickerFields f = secondExampleFields();
    setTexts(f);
    // Counts how many folder opens had happened while each message was up; {0} means the one
    // message came first and the folder opened only afterwards.
    std::vector<size_t> openedWhileMessageUp;
    fx.messages.whileShown = [&](const platform::Message&) {
        openedWhileMessageUp.push_back(opened.opened.size());
    };
    // Print_Button runs the save to a bitmap.
    click(form().Print_Button);

    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(fx.messages.shown[0].text, kSaved);
    EXPECT_EQ(fx.messages.shown[0].caption, kAttention);
    EXPECT_EQ(fx.messages.shown[0].icon, platform::MessageIcon::None);
    ASSERT_EQ(openedWhileMessageUp, std::vector<size_t>{0}) << "the folder opens after the message";
    ASSERT_EQ(opened.opened.size(), 1u);
    // Canonical paths are compared so a temporary folder reached through a symbolic link still
    // matches.
    EXPECT_EQ(QFileInfo(opened.opened[0]).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());

    // The picture is named after the VRN of the example fields plus ".bmp"; on a miss the folder's
    // file list is printed.
    const QString path = folder.filePath(QStringLiteral("А123ВС77.bmp"));
    ASSERT_TRUE(QFileInfo::exists(path)) << filesInFolder().join(u',').toStdString();
    // It is the only file, so no temporary or extra file is left beside it.
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("А123ВС77.bmp")});

    // Read back: size, depth, frame, separators at the computed x, a value's ink in its cell.
    const QImage back(path, "BMP");
    ASSERT_FALSE(back.isNull());
    // The layout gives the separator positions and the column 3 start used below.
    const TStickerLayout layout = ComputeStickerLayout(f);
    // 6890 wide for the second example, as in the layout table; 1280 high.
    ASSERT_EQ(back.size(), QSize(6890, 1280));
    EXPECT_EQ(back.depth(), 1);
    // A 1-bit file of this size is 62 header bytes plus 1280 rows of 864 bytes, 1,105,982 bytes,
    // under the 1.2 MB bound.
    EXPECT_LT(QFileInfo(path).size(), 1200 * 1000);
    // The frame: 30 black pixels along each edge.
    EXPECT_TRUE(allBlack(back, QRect(0, 0, 6890, 30)));
    EXPECT_TRUE(allBlack(back, QRect(0, 1250, 6890, 30)));
    EXPECT_TRUE(allBlack(back, QRect(0, 0, 30, 1280)));
    EXPECT_TRUE(allBlack(back, QRect(6860, 0, 30, 1280)));
    // 380 is the stamp column's line. Each line covers x − 15 to x + 14, so x − 16 and x + 15 are
    // white on row 268, between text rows.
    for (int x : {380, layout.Separator1X, layout.Separator2X}) {
        EXPECT_TRUE(allBlack(back, QRect(x - 15, 0, 30, 1280))) << "line at " << x;
        EXPECT_TRUE(allWhite(back, QRect(x - 16, 268, 1, 1))) << "left of " << x;
        EXPECT_TRUE(allWhite(back, QRect(x + 15, 268, 1, 1))) << "right of " << x;
    }
    // The VIN starts at x 920 in the row at y 750: 17 characters of 125 pixels, 236 high.
    EXPECT_GT(blackPixels(back, QRect(920, 750, 17 * 125, 236)), 5000) << "the VIN in its cell";
    EXPECT_GT(blackPixels(back, QRect(layout.Column3X, 990, 16 * 125, 236)), 5000) << "the phone";
    // The 4 pixel rows just above the VIN's row are white, so no text of the row above reaches
    // down into it.
    EXPECT_TRUE(allWhite(back, QRect(920, 750 - 4, 17 * 125, 4))) << "nothing between the rows";
    // Comparing as RGB32 shows the saved file holds exactly the rendered picture.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
              RenderSticker(f).convertToFormat(QImage::Format_RGB32));
}

TEST_F(StickerCommands, SavingTwiceReplacesAnotherVrnLeavesBoth) {
    TStickerFields f = secondExampleFields();
    // The 8-character VRN gives the file name; the widths below depend only on the other texts.
    f.VRN = u"В777ОР99";
    setTexts(f);
    click(form().Print_Button);
    const QString path = folder.filePath(QStringLiteral("В777ОР99.bmp"));
    // The phone's 16 characters still set column 3, so the width stays 6890.
    ASSERT_EQ(QImage(path).width(), 6890);

    form().Edit_phone->setText(QString()); // column 3 now ends with the 15-character address line
    click(form().Print_Button);
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("В777ОР99.bmp")});
    // The same name is written again in place: still one file, now 6765 pixels wide.
    EXPECT_EQ(QImage(path).width(), 6890 - 125);

    // A different VRN writes a second file beside the first.
    form().Edit_VRN2->setText(QStringLiteral("Е001КХ150"));
    click(form().Print_Button);
    QStringList files = filesInFolder();
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("В777ОР99.bmp"), QStringLiteral("Е001КХ150.bmp")}));
    EXPECT_EQ(QImage(path).width(), 6890 - 125) << "the first file is left as it was";
    // Each of the three saves confirmed once and opened the folder once.
    EXPECT_EQ(fx.messages.texts(), (QStringList{kSaved, kSaved, kSaved}));
    EXPECT_EQ(opened.opened.size(), 3u);
}

// The picture is named after the VRN by the rule the kept jobs follow (core::vehicleFileName): a VRN that
// names a file is used as typed; characters no file name can hold here or on a workshop's Windows PCs, and
// the dots a name starts with, become "_", so nothing is written outside the program's folder. Before, "/",
// "." and ".." were refused while ":", "*", a TAB or a hidden ".name" were taken, and the kept job named
// the same vehicle otherwise.
TEST_F(StickerCommands, VrnNamesThePictureByTheRuleTheKeptJobsFollow) {
    // Each VRN is typed into the box, and the file it must produce follows. Spaces and lower case
    // are kept. In "x:*?\\\"<>|" each of the eight special characters becomes "_". Every leading
    // dot of "..." and ".hidden" is replaced. "../А123ВС77" loses both dots and the slash. NUL and
    // TAB become "_" too.
    const struct {
        QString vrn;
        QString name;
    } cases[] = {
        {QStringLiteral("ABCDEFGHIJKLM"), QStringLiteral("ABCDEFGHIJKLM")},
        {QStringLiteral(" а 1 "), QStringLiteral(" а 1 ")},
        {QStringLiteral("x:*?\\\"<>|"), QStringLiteral("x________")},
        {QStringLiteral("..."), QStringLiteral("___")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QStringLiteral("../А123ВС77"), QStringLiteral("___А123ВС77")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("A1") + QChar(u'\0') + QStringLiteral("7\t7"), QStringLiteral("A1_7_7")},
    };
    // Messages are cleared for each case, so every save must show exactly one confirmation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vrn.toStdString());
        fx.messages.clear();
        form().Edit_VRN2->setText(c.vrn);
        // The box keeps even NUL and TAB as typed, so the replacing is done by the naming rule,
        // not by the widget.
        ASSERT_EQ(form().Edit_VRN2->text(), c.vrn);
        click(form().Print_Button);
        EXPECT_EQ(fx.messages.texts(), QStringList{kSaved});
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(c.name + QStringLiteral(".bmp"))));
    }
    EXPECT_EQ((cases[0].vrn + QStringLiteral(".bmp")).size(), 17) << "13 characters give a name of 17";
    // Every picture is in the program's folder itself: none in a folder below it, none above it.
    EXPECT_EQ(filesInFolder().size(), static_cast<qsizetype>(std::size(cases)));
    // No folder was created below the program's folder, so "a/b" and "../…" did not make
    // directories.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // Nothing was written into the folder above, where "../А123ВС77" would have led.
    EXPECT_FALSE(
        QFileInfo::exists(QFileInfo(folder.path()).absolutePath() + QStringLiteral("/А123ВС77.bmp")));
}

TEST_F(StickerCommands, EmptyVrnAsksForItAndWritesNothing) {
    form().Edit_VRN2->setText(QString());
    click(form().Print_Button);
    // No file at all is written when the VRN is empty.
    EXPECT_TRUE(filesInFolder().isEmpty()); // no hidden ".bmp"
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Without a save the folder is not opened.
    EXPECT_TRUE(opened.opened.empty());
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(fx.messages.shown[0].text,
              QStringLiteral("Введите регистрационный номер (VRN): он служит именем "
                             "файла наклейки. Изображение не сохранено."));
    EXPECT_EQ(fx.messages.shown[0].caption, kAttention);
}

TEST_F(StickerCommands, FailedSaveShowsTheErrorAndNothingAfterIt) {
    // Points the override at a folder that does not exist, so writing the picture fails.
    platform::setProgramFolderOverride(folder.filePath(QStringLiteral("no-such-folder")));
    form().Edit_VRN2->setText(QStringLiteral("А123ВС77"));
    click(form().Print_Button);
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    // Failure shows one critical box titled with the application title, naming the file it tried
    // to write.
    EXPECT_EQ(fx.messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(fx.messages.shown[0].caption, platform::applicationTitle());
    EXPECT_TRUE(fx.messages.shown[0].text.contains(QStringLiteral("А123ВС77.bmp")));
    // After the error the folder is not opened and no file appears.
    EXPECT_TRUE(opened.opened.empty());
    EXPECT_TRUE(filesInFolder().isEmpty());
}

// A disk that fills up while the picture is written: the old picture of that VRN stays whole, no
// temporary file is left, the error box names the file and the reason, and the save is not reported as
// done (before, the old file was already cut short and "Изображение сохранено…" followed).
TEST_F(StickerCommands, FullDiskKeepsTheOldPictureAndSaysSo) {
    // An 8 MiB disk; the test is skipped with the reason in whyNot when it cannot be mounted.
    SmallDisk disk(8 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot.toStdString();
    platform::setProgramFolderOverride(disk.path());
    // The first save, onto the nearly empty disk, must succeed and confirm.
    setTexts(secondExampleFields());
    form().Edit_VRN2->setText(QStringLiteral("А123ВС77"));
    const QString picture = disk.filePath(QStringLiteral("А123ВС77.bmp"));
    click(form().Print_Button);
    ASSERT_EQ(fx.messages.texts(), QStringList{kSaved}) << fx.messages.texts().join(u'\n').toStdString();
    QFile savedFile(picture);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    // The first picture's bytes, compared again after the failed save.
    const QByteArray old = savedFile.readAll();
    savedFile.close();
    ASSERT_GT(old.size(), 4096) << "the picture must need more than a page of the disk";

    fx.messages.clear();
    opened.opened.clear();
    // Leaves the disk too full for the second write of the same name.
    disk.fill();
    click(form().Print_Button);
    ASSERT_EQ(fx.messages.shown.size(), 1u) << fx.messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(fx.messages.shown[0].icon, platform::MessageIcon::Critical);
    const QString& text = fx.messages.shown[0].text;
    // The text must start with the full path in «» and end with the sentence about the old file;
    // the reason between them is not checked word for word.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось записать файл «%1»: ").arg(picture)))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(". Прежний файл остался без изменений."))) << text.toStdString();
    EXPECT_TRUE(opened.opened.empty());
    // The file was closed above, so it is reopened to compare the old picture byte for byte.
    savedFile.open(QIODevice::ReadOnly);
    EXPECT_EQ(savedFile.readAll(), old);
    // Once the disk is freed, only the picture may be listed, even hidden files included: no
    // temporary from the failed write is left.
    disk.free();
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("А123ВС77.bmp")});
}

} // namespace
