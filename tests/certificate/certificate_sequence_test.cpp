// The certificate button against the recording server: every automation call in its order, with
// its kind and arguments, and what the press leaves behind when a call fails.
#include "certificate/certificate.h"
#include "certificate_rows.h"
#include "platform/programfolder.h"
#include "support/automationfake.h"
#include "support/testsupport.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::test;
using office::automation::CallKind;
using office::automation::ScopedServer;
using office::automation::Variant;

namespace {

// The program folder the template is looked up in; the expected template path below is this
// folder, one slash, and the template's file name.
const QString kFolder = QStringLiteral("/opt/velmor");
const QString kTemplate = QStringLiteral("/opt/velmor/Заключение о калибровке - шаблон.dot");

RecordedCall call(const QString& object, const char* member, CallKind kind, std::vector<Variant> args = {}) {
    return {object, QString::fromLatin1(member), kind, std::move(args)};
}

// The whole conversation of one press that runs through, for the given row values.
std::vector<RecordedCall> expectedCalls(const QString& templatePath, const QStringList& values) {
    const auto kMethod = CallKind::Method, kGet = CallKind::PropertyGet, kPut = CallKind::PropertyPut;
    // The opening calls of every press: make the application visible, take its Documents, add one
    // from the template, take item 1 and take that document's Bookmarks.
    std::vector<RecordedCall> calls = {
        call("application", "Visible", kPut, {true}),
        call("application", "Documents", kGet),
        call("documents", "Add", kMethod, {templatePath}),
        call("documents", "Item", kMethod, {1}),
        call("document", "Bookmarks", kGet),
    };
    // Each row costs eight calls, and rows 1 and 23 cost more. Row 1 also fetches Paragraphs once,
    // between Underline and Text, and then aligns paragraph 1. Row 23 aligns paragraph 40. That
    // gives 5 + 11 + 21×8 + 10 + 2 = 196 calls for a press that runs through.
    for (int row = 1; row <= 23; ++row) {
        // Rows are counted from 1 here, so the name list is indexed with row - 1.
        const QString name = certificate::bookmarkNames()[row - 1];
        calls.push_back(call("bookmarks", "Item", kMethod, {name}));
        // The recording server names each proxy after the bookmark it came from, so a call made on
        // the wrong bookmark's range shows up as a different object.
        calls.push_back(call("bookmark[" + name + "]", "Range", kGet));
        calls.push_back(call("range[" + name + "]", "Select", kMethod));
        calls.push_back(call("application", "Selection", kGet));
        calls.push_back(call("selection", "Font", kGet));
        calls.push_back(call("font", "Bold", kPut, {true}));
        calls.push_back(call("font", "Underline", kPut, {true}));
        if (row == 1)
            calls.push_back(call("document", "Paragraphs", kGet));
        calls.push_back(call("selection", "Text", kPut, {values[row - 1]}));
        if (row == 1 || row == 23) {
            // Paragraph numbers are 1-based on the wire; the document checks below read the same
            // paragraphs as indexes 0 and 39.
            const qint32 paragraph = row == 1 ? 1 : 40;
            calls.push_back(call("paragraphs", "Item", kMethod, {paragraph}));
            calls.push_back(call("paragraph[" + QString::number(paragraph) + "]", "Alignment", kPut, {1}));
        }
    }
    // After the last row the selection is fetched again and collapsed with direction 0.
    calls.push_back(call("application", "Selection", kGet));
    calls.push_back(call("selection", "Collapse", kMethod, {0}));
    return calls;
}

// Puts the recording server under the word processor's ProgID for the fixture's life, points the
// program folder at kFolder and opens tab 3, where the certificate button is.
class CertificateSequence : public ::testing::Test {
protected:
    // word is declared before server_, so its factory exists when server_ is built. Because
    // server_ is declared last, it is destroyed first, before word.
    CertificateSequence() : server_(certificate::wordProgId(), word.factory()) {
        // The fake document offers exactly the bookmarks the certificate code writes; a test can
        // remove one to make that row fail.
        word.bookmarkNames = certificate::bookmarkNames();
        platform::setProgramFolderOverride(kFolder);
        fixture.switchToTab(3);
    }
    ~CertificateSequence() override { platform::setProgramFolderOverride(previousFolder_); }

    QLineEdit* edit(const char* name) const { return fixture.find<QLineEdit>(name); }

    // Gives every row edit a text of its own and returns the 23 values the press should write.
    QStringList fillEdits(const QDate& today) {
        QStringList values;
        for (int row = 0; row < 23; ++row) {
            // Index 8 and index 22 have no edit. Indexes 18 to 21 are the seal edits, which are
            // set below instead of getting a generic text.
            if (kRowEdits[row] && row < 18) {
                const QString value = QStringLiteral("значение %1").arg(row + 1);
                edit(kRowEdits[row])->setText(value);
            }
        }
        // The seal counts are digits only, and the total follows them.
        edit("Edit_plomba_kod")->setText(QStringLiteral("КОД 17"));
        // With 2 sensor seals and 3 tachograph seals, the total edit at index 18 reads "5"; the
        // first test asserts this.
        edit("Edit_plomba_datchik")->setText(QStringLiteral("2"));
        edit("Edit_plomba_tach")->setText(QStringLiteral("3"));
        // Values are read back from the edits, so the total the form computed is what is expected.
        // Rows without an edit get an empty placeholder that is replaced next.
        for (int row = 0; row < 23; ++row)
            values << (kRowEdits[row] ? edit(kRowEdits[row])->text() : QString());
        values[8] = QStringLiteral("АО ТАРВИК, ВЕЛМОР ORLIX");
        // For example, 16 February 2022 becomes "16.02.2022".
        values[22] = today.toString(QStringLiteral("dd.MM.yyyy"));
        return values;
    }

    void press() { fixture.form->akt_Button->click(); }

    const RecordingServer::Document& onlyDocument() const {
        // EXPECT rather than ASSERT, because this helper returns a reference.
        EXPECT_EQ(word.documents.size(), 1u);
        return *word.documents.front();
    }

    RecordingServer word;
    FormFixture fixture;

private:
    // Initialised before the constructor body changes the override, so it holds the folder that
    // was in force before the test.
    const QString previousFolder_ = platform::programFolderOverride(); // restored afterwards
    ScopedServer server_;
};

TEST_F(CertificateSequence, PressMakesEveryCallInOrderAndLeavesTheDocumentOpen) {
    // The clock is pinned, so the date row is known in advance.
    FixedClock clock(QDateTime(QDate(2022, 2, 16), QTime(10, 30)));
    const QStringList values = fillEdits(QDate(2022, 2, 16));
    ASSERT_EQ(values[18], QStringLiteral("5"));

    press();

    EXPECT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    EXPECT_EQ(word.createdCount, 1);
    const auto expected = expectedCalls(kTemplate, values);
    // Call lines are compared first, so a mismatch prints readable text. The equality after this
    // also compares kinds and argument types.
    ASSERT_EQ(word.callLines(), [&] {
        QStringList lines;
        for (const auto& c : expected)
            lines << c.toString();
        return lines;
    }());
    EXPECT_TRUE(word.calls == expected);

    const auto& document = onlyDocument();
    for (int row = 0; row < 23; ++row) {
        const auto& bookmark = document.bookmarks.at(certificate::bookmarkNames()[row]);
        EXPECT_TRUE(bookmark.written && bookmark.bold && bookmark.underline) << row + 1;
        EXPECT_EQ(bookmark.text, values[row]) << row + 1;
    }
    EXPECT_EQ(document.paragraphs[0].alignment, 1);
    EXPECT_EQ(document.paragraphs[39].alignment, 1);
    EXPECT_TRUE(document.collapsed);
    EXPECT_EQ(document.collapseDirection, 0);
    // The press leaves the document unsaved and open in a visible application for the user.
    EXPECT_FALSE(document.saved);
    EXPECT_FALSE(document.closed);
    EXPECT_TRUE(word.visible);
    // Every reference the handler took is released when it returns.
    EXPECT_EQ(word.liveObjects(), 0);
}

// Nothing is typed, so every row except the tachograph text and the date carries whatever a fresh
// window shows.
TEST_F(CertificateSequence, EmptyEditsStillWriteAllRows) {
    FixedClock clock(QDateTime(QDate(2021, 1, 1), QTime(8, 0)));
    QStringList values;
    for (int row = 0; row < 23; ++row)
        values << (kRowEdits[row] ? edit(kRowEdits[row])->text() : QString());
    values[8] = certificate::tachographModel();
    values[22] = QStringLiteral("01.01.2021");
    // Only the seal total has a text of its own on a fresh window once a count has changed.
    ASSERT_TRUE(values[0].isEmpty());

    press();

    EXPECT_TRUE(fixture.messages.shown.empty());
    EXPECT_TRUE(word.calls == expectedCalls(kTemplate, values));
}

TEST_F(CertificateSequence, ValuesAreTheOnesStandingAtThePress) {
    // Kept in an optional so that the first clock is destroyed before a later one is made, and
    // only one is live at a time.
    std::optional<FixedClock> clock(std::in_place, QDateTime(QDate(2022, 2, 16), QTime(23, 59)));
    fixture.switchToTab(0);
    fixture.find<QLineEdit>("sEdit_VRN")->setText(QStringLiteral("А123ВС77"));
    fixture.switchToTab(3);                                 // copies the VRN into the certificate tab
    edit("Edit_VRN3")->setText(QStringLiteral("Х999ХХ99")); // changed by hand afterwards
    clock.reset();
    clock.emplace(QDateTime(QDate(2022, 2, 17), QTime(0, 1))); // midnight has passed

    press();

    const auto& document = onlyDocument();
    // The hand edit wins over the copied number, and the date comes from the clock at the moment
    // of the press, not from when the tab was filled.
    EXPECT_EQ(document.bookmarks.at(QStringLiteral("VRN")).text, QStringLiteral("Х999ХХ99"));
    EXPECT_EQ(document.bookmarks.at(QStringLiteral("Дата")).text, QStringLiteral("17.02.2022"));
}

TEST_F(CertificateSequence, TemplatePathHasExactlyOneSeparator) {
    for (const QString& folder : {QStringLiteral("/opt/velmor"), QStringLiteral("/opt/velmor/")}) {
        // Clears the calls and documents of the previous pass, so calls[2] is this pass's
        // documents.Add.
        word.reset();
        platform::setProgramFolderOverride(folder);
        press();
        ASSERT_GE(word.calls.size(), 3u);
        EXPECT_EQ(word.calls[2].args.front().toString(), kTemplate) << folder.toStdString();
    }
}

// With no edits filled, the first document's VRN bookmark is written with an empty text. It is
// still collapsed, so the first press ran to its end before the second began.
TEST_F(CertificateSequence, EveryPressMakesANewObjectAndDocument) {
    press();
    press();
    EXPECT_EQ(word.createdCount, 2);
    ASSERT_EQ(word.documents.size(), 2u);
    EXPECT_EQ(word.documents[0]->bookmarks.at(QStringLiteral("VRN")).text, QString());
    EXPECT_TRUE(word.documents[0]->collapsed);
    EXPECT_TRUE(fixture.messages.shown.empty());
}

// ---- failures ----

TEST_F(CertificateSequence, NoServerShowsTheProgIdMessageAndCallsNothing) {
    // An empty factory means nothing answers to the ProgID: the press shows one critical message
    // and creates nothing.
    ScopedServer none(certificate::wordProgId(), {});
    press();
    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    EXPECT_EQ(fixture.messages.shown[0].text,
              QStringLiteral("Invalid class string, ProgID: \"Word.Application\""));
    EXPECT_EQ(fixture.messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(fixture.messages.shown[0].caption, QStringLiteral("Velmor_Orlix_Kalibr"));
    EXPECT_EQ(word.createdCount, 0);
    EXPECT_TRUE(word.calls.empty());
}

TEST_F(CertificateSequence, ServerThatCannotStartFailsAtCreation) {
    // The server's own creation error becomes the start of the message, followed by the ProgID
    // suffix.
    word.creationFailure = QStringLiteral("LibreOffice не ответил за 90 с");
    press();
    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    EXPECT_EQ(fixture.messages.shown[0].text,
              QStringLiteral("LibreOffice не ответил за 90 с, ProgID: \"Word.Application\""));
    EXPECT_TRUE(word.calls.empty());
}

TEST_F(CertificateSequence, MissingBookmarkStopsAtItsRow) {
    // This bookmark belongs to row 16 (index 15). Rows 1 to 15 are written, rows 17 to 23 are
    // untouched, paragraph 40 is never aligned and the selection is never collapsed.
    word.bookmarkNames.removeAll(QStringLiteral("Окружность_Шин"));
    const QStringList values = fillEdits(QDate::currentDate());

    press();

    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    EXPECT_TRUE(fixture.messages.shown[0].text.contains(QStringLiteral("Окружность_Шин")))
        << fixture.messages.shown[0].text.toStdString();
    const auto& document = onlyDocument();
    for (int row = 0; row < 15; ++row) {
        const auto& bookmark = document.bookmarks.at(certificate::bookmarkNames()[row]);
        EXPECT_TRUE(bookmark.written && bookmark.bold && bookmark.underline) << row + 1;
        EXPECT_EQ(bookmark.text, values[row]);
    }
    for (int row = 16; row < 23; ++row)
        EXPECT_FALSE(document.bookmarks.at(certificate::bookmarkNames()[row]).written) << row + 1;
    EXPECT_EQ(document.paragraphs[0].alignment, 1);
    EXPECT_EQ(document.paragraphs[39].alignment, 0);
    EXPECT_FALSE(document.collapsed);
    // The failing call is the last one made.
    EXPECT_EQ(word.calls.back().toString(), QStringLiteral("bookmarks.Item(\"Окружность_Шин\") method"));
    // References are released on this failure path too.
    EXPECT_EQ(word.liveObjects(), 0);
}

TEST_F(CertificateSequence, FewerThan40ParagraphsSkipsOnlyTheCollapse) {
    // With only 39 paragraphs every row is written, and then paragraphs.Item(40) fails. That
    // failure costs paragraph 40's alignment and the final collapse.
    word.paragraphCount = 39;
    press();
    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    const auto& document = onlyDocument();
    for (const QString& name : certificate::bookmarkNames())
        EXPECT_TRUE(document.bookmarks.at(name).written) << name.toStdString();
    EXPECT_EQ(document.paragraphs[0].alignment, 1);
    EXPECT_FALSE(document.collapsed);
    EXPECT_EQ(word.calls.back().toString(), QStringLiteral("paragraphs.Item(40) method"));
}

TEST_F(CertificateSequence, MissingTemplateFailsAtAddAfterWordIsVisible) {
    // Add fails, but Visible was already set by then, so the application stays shown with no
    // document.
    word.templateExists = [](const QString&) { return false; };
    press();
    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    EXPECT_TRUE(fixture.messages.shown[0].text.contains(kTemplate));
    EXPECT_TRUE(word.visible);
    EXPECT_TRUE(word.documents.empty());
    EXPECT_EQ(word.calls.back().member, QStringLiteral("Add"));
}

} // namespace
