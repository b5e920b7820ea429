// The certificate button against a real LibreOffice, started headless by the test with a profile
// of its own: the shipped template filled, then the open document exported and read back.
#include "certificate/certificate.h"
#include "certificate_rows.h"
#include "office/automation.h"
#include "office/officediagnostics.h"
#include "office/wordserver.h"
#include "platform/programfolder.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kalibr;
using namespace kalibr::test;

namespace {

// ---- reading an exported document (flat ODF) ----

struct ExportedParagraph {
    // Text is gathered from character data, text:s spaces and text:tab tabs; centred is fixed from
    // the paragraph's style chain when the paragraph opens and is not changed by its spans.
    QString text;
    bool centred = false;
};

// Both flags start true and are ANDed for every chunk of text added while the bookmark is open, so
// one plain chunk makes it false; a bookmark that receives no text, such as a collapsed
// text:bookmark, keeps both true.
struct ExportedBookmark {
    QString text;
    bool bold = true;       // every character of it
    bool underlined = true; // every character of it
};

struct ExportedDocument {
    // A paragraph nested inside another has no entry of its own, because only the outermost text:p
    // or text:h pushes one; its text joins the outer entry.
    std::vector<ExportedParagraph> paragraphs; // in document order, table cells included
    // Keyed by bookmark name; a second start or a collapsed bookmark with the same name replaces
    // the earlier entry and its text.
    std::map<QString, ExportedBookmark> bookmarks;
};

// Each property is left unset when the style does not name it, so a lookup falls through to the
// parent style; an empty parent ends the chain.
struct StyleInfo {
    QString parent;
    std::optional<bool> centred;
    std::optional<bool> bold;
    std::optional<bool> underlined;
};

// Reads the file in one streaming pass: styles are recorded wherever style:style appears, and text
// is taken only inside office:text, so the styles have to come before the body that uses them.
// Throws std::runtime_error when the file cannot be opened or its XML is malformed.
ExportedDocument readFlatOdt(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QXmlStreamReader xml(&file);
    std::map<QString, StyleInfo> styles;
    QString currentStyle;

    // Follows the parent chain from name and returns the first value that is set. It returns false
    // for an empty name, an unknown style or a chain with no value. The 20-step limit keeps a
    // circular parent chain from looping for ever.
    auto lookUp = [&styles](QString name, auto field) -> bool {
        for (int depth = 0; !name.isEmpty() && depth < 20; ++depth) {
            const auto it = styles.find(name);
            if (it == styles.end())
                break;
            if ((it->second.*field).has_value())
                return *(it->second.*field);
            name = it->second.parent;
        }
        return false;
    };

    ExportedDocument document;
    bool inBody = false;
    int paragraphDepth = 0;
    QString paragraphStyle;
    std::vector<QString> spanStyles;
    std::vector<QString> openBookmarks;

    // Tries the open spans from innermost to outermost, each with its whole parent chain, and
    // falls back to the paragraph style. For example, if span T2 sets no weight but sits inside
    // span T1 whose parent is bold, the bold from T1's parent wins.
    auto effective = [&](std::optional<bool> StyleInfo::*field) {
        for (auto it = spanStyles.rbegin(); it != spanStyles.rend(); ++it) {
            QString name = *it;
            for (int depth = 0; !name.isEmpty() && depth < 20; ++depth) {
                const auto style = styles.find(name);
                if (style == styles.end())
                    break;
                if ((style->second.*field).has_value())
                    return *(style->second.*field);
                name = style->second.parent;
            }
        }
        return lookUp(paragraphStyle, field);
    };
    // Text outside any paragraph, such as whitespace between body elements, is dropped. Each chunk
    // goes both to the current paragraph and to every open bookmark, so overlapping bookmarks all
    // receive it.
    auto addText = [&](const QString& text) {
        if (paragraphDepth == 0 || text.isEmpty())
            return;
        document.paragraphs.back().text += text;
        for (const QString& name : openBookmarks) {
            auto& bookmark = document.bookmarks[name];
            bookmark.text += text;
            bookmark.bold = bookmark.bold && effective(&StyleInfo::bold);
            bookmark.underlined = bookmark.underlined && effective(&StyleInfo::underlined);
        }
    };

    while (!xml.atEnd()) {
        xml.readNext();
        // Read for every token; both are empty for tokens that are not elements.
        const auto name = xml.qualifiedName();
        const auto attributes = xml.attributes();
        if (xml.isStartElement()) {
            if (name == u"style:style") {
                // The entry is created even if the style has no properties of its own, so that a
                // child style can still reach its parent through it.
                currentStyle = attributes.value("style:name").toString();
                styles[currentStyle].parent = attributes.value("style:parent-style-name").toString();
            } else if (name == u"style:paragraph-properties" && !currentStyle.isEmpty()) {
                if (attributes.hasAttribute("fo:text-align"))
                    styles[currentStyle].centred = attributes.value("fo:text-align") == u"center";
            } else if (name == u"style:text-properties" && !currentStyle.isEmpty()) {
                if (attributes.hasAttribute("fo:font-weight")) {
                    const auto weight = attributes.value("fo:font-weight");
                    // A numeric weight of 600 or more counts as bold. For example, "700" gives
                    // true, while "500" gives false, and so does "normal", because toInt returns 0
                    // for it.
                    styles[currentStyle].bold = weight == u"bold" || weight.toInt() >= 600;
                }
                // Any underline style other than "none" counts as underlined, whether solid,
                // dotted or wave.
                if (attributes.hasAttribute("style:text-underline-style"))
                    styles[currentStyle].underlined =
                        attributes.value("style:text-underline-style") != u"none";
            } else if (name == u"office:text") {
                inBody = true;
            } else if (inBody && (name == u"text:p" || name == u"text:h")) {
                // Only the outermost paragraph starts an entry and sets paragraphStyle; nested
                // paragraphs just raise the depth.
                if (paragraphDepth++ == 0) {
                    paragraphStyle = attributes.value("text:style-name").toString();
                    document.paragraphs.push_back({QString(), lookUp(paragraphStyle, &StyleInfo::centred)});
                }
            } else if (inBody && name == u"text:span") {
                // The name is pushed even when it is empty, so the pop at the end tag stays
                // matched; an empty name matches no style in effective.
                spanStyles.push_back(attributes.value("text:style-name").toString());
            } else if (inBody && name == u"text:bookmark-start") {
                const QString bookmark = attributes.value("text:name").toString();
                // A start replaces any earlier entry of the same name, so its text starts again
                // from empty.
                document.bookmarks[bookmark] = ExportedBookmark{};
                openBookmarks.push_back(bookmark);
            } else if (inBody && name == u"text:bookmark-end") {
                // Removes every open entry with that name; an end with no matching start changes
                // nothing.
                std::erase(openBookmarks, attributes.value("text:name").toString());
            } else if (inBody && name == u"text:bookmark") {
                document.bookmarks[attributes.value("text:name").toString()] = ExportedBookmark{};
            } else if (inBody && name == u"text:s") {
                // For example, text:c="3" adds three spaces. An unreadable count gives 0, and the
                // empty string it makes is dropped by addText.
                const int count = attributes.hasAttribute("text:c") ? attributes.value("text:c").toInt() : 1;
                addText(QString(count, QLatin1Char(' ')));
            } else if (inBody && name == u"text:tab") {
                addText(QStringLiteral("\t"));
            }
        } else if (xml.isEndElement()) {
            // Clearing the name stops later property elements outside a style from being attached
            // to this style.
            if (name == u"style:style") {
                currentStyle.clear();
            } else if (name == u"office:text") {
                inBody = false;
            } else if (inBody && (name == u"text:p" || name == u"text:h")) {
                --paragraphDepth;
            } else if (inBody && name == u"text:span") {
                // Balanced with the push above, since both happen only while inBody is set.
                spanStyles.pop_back();
            }
        } else if (xml.isCharacters()) {
            // Character data includes whitespace-only runs; those outside a paragraph are dropped
            // by addText.
            addText(xml.text().toString());
        }
    }
    // On an error the reader reports atEnd, so the loop stops and the error is raised here rather
    // than being returned as a partial document.
    if (xml.hasError())
        throw std::runtime_error("bad XML in " + path.toStdString() + ": " + xml.errorString().toStdString());
    return document;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to
// another missing file.
QByteArray sha1Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// ---- one headless office for the whole test program ----

class OfficeEnvironment : public ::testing::Environment {
public:
    // Runs once before any test. It only stores the options, pointing the office at a profile
    // directory of the test program's own; nothing here starts the office.
    void SetUp() override {
        ASSERT_TRUE(profile_.isValid());
        office::OfficeOptions options;
        options.headless = true;
        options.profileDirectory = profile_.path();
        office::setOfficeOptions(options);
    }
    // The pid is read before shutdown so that it can still be checked afterwards. kill with signal
    // 0 still succeeds for an unreaped zombie, so the check passes only once the process has been
    // reaped as well as ended.
    void TearDown() override {
        const qint64 pid = office::officeProcessId();
        office::shutdownOffice();
        // No office is left behind.
        if (pid > 0) {
            EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the office (pid " << pid << ") is still running";
        }
    }

private:
    // Removed when the environment is destroyed, so the profile lasts for the whole test program.
    QTemporaryDir profile_;
};

// Registers the environment during static initialisation; googletest takes ownership of it, and
// the pointer is never used.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OfficeEnvironment);

// ---- an office that dies or freezes in the middle of a fill ----

// Sends the office (soffice.bin, the process the server started) a signal just before the given
// call of the press goes out, and waits until it has taken effect: SIGKILL leaves it dead as a
// crash or a technician's kill would, SIGSTOP leaves it frozen, answering nothing.
struct OfficeKill {
    QString member;
    // A one-based count of calls to member; the signal goes out on that call.
    int occurrence = 1;
    int signal = SIGKILL;
    // Counts the matching calls, across every proxy that shares this state.
    int seen = 0;
    // Nonzero once the signal has been sent, which stops it from being sent a second time; it is
    // preset by hand when the office is frozen before the press.
    qint64 killedPid = 0;
    std::chrono::steady_clock::time_point signalled{}; // when the signal had taken effect
};

// Stops the office and waits until it is stopped.
void freezeOffice(qint64 pid) {
    ::kill(pid_t(pid), SIGSTOP);
    // waitid with WNOWAIT blocks until the stop is reported but leaves that state for the office's
    // real waiter. waitid can wait only on a child of this process, and its result is not checked.
    siginfo_t info{};
    ::waitid(P_PID, id_t(pid), &info, WSTOPPED | WNOWAIT);
}

// Stands in front of the real server's objects and passes every call through to them.
class KillingProxy : public office::automation::Object {
public:
    // The kill state is shared, so that every proxy made from this one counts calls against the
    // same counter.
    KillingProxy(office::automation::Variant inner, std::shared_ptr<OfficeKill> kill)
        : inner_(std::move(inner)), kill_(std::move(kill)) {}

    // Counts matching member names over the whole tree of proxied objects and signals the office
    // just before the chosen call is forwarded. For example, with member "Text" and occurrence 5,
    // the first four Text calls reach the office and the fifth meets it dead or stopped.
    office::automation::Variant invoke(const QString& member, office::automation::CallKind kind,
                                       const std::vector<office::automation::Variant>& args) override {
        // The counter moves only while nothing has been signalled and the name matches, so later
        // calls are neither counted nor signalled.
        if (kill_->killedPid == 0 && member == kill_->member && ++kill_->seen == kill_->occurrence) {
            kill_->killedPid = office::officeProcessId();
            if (kill_->killedPid > 0 && kill_->signal == SIGSTOP) {
                freezeOffice(kill_->killedPid);
                kill_->signalled = std::chrono::steady_clock::now();
            } else if (kill_->killedPid > 0) {
                ::kill(pid_t(kill_->killedPid), SIGKILL);
                // Dead, but left for the server to reap: it learns of the death on its own.
                siginfo_t info{};
                ::waitid(P_PID, id_t(kill_->killedPid), &info, WEXITED | WNOWAIT);
            }
        }
        // The call is forwarded after the signal, so the code under test is the side that sees the
        // dead or frozen office.
        office::automation::Variant result = inner_.invoke(member, kind, args);
        // Object results are wrapped too, so calls on the documents and ranges they return are
        // also counted.
        if (result.isObject())
            return office::automation::Variant(new KillingProxy(result, kill_));
        return result;
    }

private:
    office::automation::Variant inner_;
    std::shared_ptr<OfficeKill> kill_;
};

// One value per row, in the same order as kRowEdits. Rows 8 and 22 have no edit and are replaced
// in fillEdits. Row 6 keeps its leading spaces, and the value at index 18 is never typed in.
const char* const kSampleValues[23] = {
    "ООО «Тахосервис»",
    "Петров Пётр Петрович",
    "г. Тверь, ул. Советская, д. 1",
    "А123ВС69",
    "XTA210990Y1234567",
    "2015",
    "  123456,7",
    "КАМАЗ-5490",
    nullptr,
    "00012345",
    "1234567890123456",
    "21",
    "7,5",
    "12",
    "315/70 R22.5",
    "3230",
    "8000",
    "8000",
    "5",
    "2",
    "3",
    "РФ0042",
    nullptr,
};

class CertificateInOffice : public ::testing::Test {
protected:
    // Tests are skipped rather than failed when the office server is not built in.
    void SetUp() override {
        if (!office::wordServerBuilt())
            GTEST_SKIP() << "built without the LibreOffice SDK";
        ASSERT_TRUE(work_.isValid());
        fixture.switchToTab(3);
    }
    // Restores the folder override and closes every document, so that the document counts in the
    // next test are not affected by this one.
    void TearDown() override {
        platform::setProgramFolderOverride(previousFolder_);
        office::testing::closeAllDocuments();
    }

    QLineEdit* edit(const char* name) const { return fixture.find<QLineEdit>(name); }

    // Types a sample into each row's edit except row 18, then reads back what the edits actually
    // hold, so any change an edit makes to the input becomes the expected text. Rows 8 and 22 take
    // the certificate's own model text and the date of the fixed clock.
    QStringList fillEdits() {
        for (int row = 0; row < 23; ++row)
            if (kRowEdits[row] && row != 18)
                edit(kRowEdits[row])->setText(QString::fromUtf8(kSampleValues[row]));
        QStringList values;
        for (int row = 0; row < 23; ++row)
            values << (kRowEdits[row] ? edit(kRowEdits[row])->text() : QString());
        values[8] = certificate::tachographModel();
        values[22] = certificate::dateText(QDate(2022, 2, 16));
        return values;
    }

    void press() { fixture.form->akt_Button->click(); }

    // Each call overwrites the same exported.fodt file in the work folder.
    ExportedDocument exportNewest() {
        const QString path = work_.filePath(QStringLiteral("exported.fodt"));
        office::testing::exportNewestDocument(path);
        return readFlatOdt(path);
    }

    QString work(const QString& name) const { return work_.filePath(name); }

    FormFixture fixture;
    // Its date has to match the date that fillEdits expects in row 22.
    FixedClock clock{QDateTime(QDate(2022, 2, 16), QTime(12, 0))};

private:
    QTemporaryDir work_;
    // Captured when the fixture is built, before any test changes it.
    const QString previousFolder_ = platform::programFolderOverride(); // restored afterwards
};

TEST_F(CertificateInOffice, FillsTheShippedTemplateAndLeavesAnUntitledDocument) {
    const QString templatePath = certificate::templatePath(platform::programFolder());
    ASSERT_TRUE(QFileInfo::exists(templatePath)) << templatePath.toStdString();
    // The template's hash is kept so the test can check at the end that filling left the file
    // unchanged.
    const QByteArray templateBefore = sha1Of(templatePath);
    const QStringList values = fillEdits();
    // Row 18 is not typed by fillEdits, so this checks the value the form already holds.
    ASSERT_EQ(values[18], QStringLiteral("5"));

    press();

    ASSERT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    const auto info = office::testing::newestDocument();
    ASSERT_TRUE(info.has_value());
    // An empty location means the filled document is untitled rather than saved over the template.
    EXPECT_TRUE(info->location.isEmpty()) << info->location.toStdString();
    EXPECT_TRUE(info->modified);

    const ExportedDocument document = exportNewest();
    for (int row = 0; row < 23; ++row) {
        const QString name = certificate::bookmarkNames()[row];
        ASSERT_TRUE(document.bookmarks.count(name)) << name.toStdString();
        const auto& bookmark = document.bookmarks.at(name);
        EXPECT_EQ(bookmark.text, values[row]) << name.toStdString();
        EXPECT_TRUE(bookmark.bold) << name.toStdString();
        EXPECT_TRUE(bookmark.underlined) << name.toStdString();
    }
    // At least 40 paragraphs are needed because entries 0 and 39 are read below.
    ASSERT_GE(document.paragraphs.size(), 40u);
    EXPECT_EQ(document.paragraphs[0].text, QStringLiteral("ЗАКЛЮЧЕНИЕ О КАЛИБРОВКЕ"));
    EXPECT_TRUE(document.paragraphs[0].centred);
    EXPECT_TRUE(document.paragraphs[39].text.contains(QStringLiteral("16.02.2022")));
    EXPECT_TRUE(document.paragraphs[39].centred);
    int centred = 0;
    for (const auto& paragraph : document.paragraphs)
        centred += paragraph.centred ? 1 : 0;
    // Exactly three centred paragraphs in the whole document, so the fill must not centre anything
    // else.
    EXPECT_EQ(centred, 3) << "title, subtitle and the date line";

    EXPECT_EQ(sha1Of(templatePath), templateBefore);
}

TEST_F(CertificateInOffice, MissingTemplateShowsTheErrorAndMakesNoDocument) {
    // The "empty" folder is never created, so no template can be found there.
    platform::setProgramFolderOverride(work(QStringLiteral("empty")));
    const int before = office::testing::openDocumentCount();

    press();

    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    EXPECT_TRUE(fixture.messages.shown[0].text.contains(certificate::templateFileName()))
        << fixture.messages.shown[0].text.toStdString();
    EXPECT_EQ(fixture.messages.shown[0].icon, platform::MessageIcon::Critical);
    // The count is unchanged, so the failed press opened no document.
    EXPECT_EQ(office::testing::openDocumentCount(), before);
}

TEST_F(CertificateInOffice, TemplateWithoutABookmarkKeepsTheRowsBeforeIt) {
    // The shipped form without "Окружность_Шин", made into a template as the build makes it.
    QFile source(QStringLiteral(KALIBR_TEMPLATE_SOURCE));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString form = QString::fromUtf8(source.readAll());
    // Only the two bookmark markers are removed; the text between them stays in the form.
    const QString start = QStringLiteral("<text:bookmark-start text:name=\"Окружность_Шин\"/>");
    const QString end = QStringLiteral("<text:bookmark-end text:name=\"Окружность_Шин\"/>");
    ASSERT_TRUE(form.contains(start) && form.contains(end));
    form.remove(start).remove(end);
    QDir().mkpath(work(QStringLiteral("folder")));
    QFile changed(work(QStringLiteral("changed.fodt")));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write(form.toUtf8());
    changed.close();
    const QString folder = work(QStringLiteral("folder"));
    // Converted to the Word 97 template format at the path the program looks for inside the
    // folder.
    office::testing::convertDocument(changed.fileName(), certificate::templatePath(folder),
                                     QStringLiteral("MS Word 97 Vorlage"));
    platform::setProgramFolderOverride(folder);
    const QStringList values = fillEdits();

    press();

    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    EXPECT_TRUE(fixture.messages.shown[0].text.contains(QStringLiteral("Окружность_Шин")))
        << fixture.messages.shown[0].text.toStdString();
    const ExportedDocument document = exportNewest();
    // Rows before index 15 are filled as usual. Rows from 16 onward keep the template's
    // underscores and are not bold, because filling stops at the missing bookmark and the message
    // names it.
    for (int row = 0; row < 15; ++row) {
        const auto& bookmark = document.bookmarks.at(certificate::bookmarkNames()[row]);
        EXPECT_EQ(bookmark.text, values[row]) << row + 1;
        EXPECT_TRUE(bookmark.bold && bookmark.underlined) << row + 1;
    }
    for (int row = 16; row < 23; ++row) {
        const auto& bookmark = document.bookmarks.at(certificate::bookmarkNames()[row]);
        EXPECT_TRUE(bookmark.text.startsWith(QStringLiteral("___")))
            << row + 1 << bookmark.text.toStdString();
        EXPECT_FALSE(bookmark.bold) << row + 1;
    }
    ASSERT_GE(document.paragraphs.size(), 40u);
    EXPECT_TRUE(document.paragraphs[0].centred);
    EXPECT_FALSE(document.paragraphs[39].centred);
}

// Each press is expected to add one document, even when an earlier one is still open.
TEST_F(CertificateInOffice, EveryPressMakesAnotherDocument) {
    const int before = office::testing::openDocumentCount();
    press();
    press();
    EXPECT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    EXPECT_EQ(office::testing::openDocumentCount(), before + 2);
}

TEST_F(CertificateInOffice, OfficeKilledMidFillSaysSoAndTheNextPressStartsANewOne) {
    // The fifth row's text is about to be written when the office dies.
    auto kill = std::make_shared<OfficeKill>(OfficeKill{QStringLiteral("Text"), 5, SIGKILL});
    // Registering an empty factory returns the real one, and the next line puts the real one back,
    // so the test obtains it without losing it.
    const auto real = office::automation::registerServer(certificate::wordProgId(), {});
    office::automation::registerServer(certificate::wordProgId(), real);
    // Every server object created during this scope is wrapped in a KillingProxy that shares the
    // kill state.
    office::automation::ScopedServer server(certificate::wordProgId(), [real, kill] {
        return office::automation::Variant(new KillingProxy(real(), kill));
    });
    const QStringList values = fillEdits();

    press();

    ASSERT_GT(kill->killedPid, 0);
    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    const QString text = fixture.messages.shown[0].text;
    EXPECT_EQ(fixture.messages.shown[0].icon, platform::MessageIcon::Critical);
    // The message built with an empty office text; a longer shown text means the office's own text
    // was appended to it.
    const QString said = office::officeClosedMessage(QString());
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Текстовый редактор LibreOffice закрылся, пока составлялся документ. "
                                       "Нажмите «Сформировать документ» ещё раз: редактор будет "
                                       "запущен заново.\n\nСообщение LibreOffice для службы поддержки: ")))
        << text.toStdString();
    EXPECT_GT(text.size(), said.size()) << "the office's own text follows";

    // The window is still there; the next press starts a new office and fills the document.
    fixture.messages.clear();
    // The messages are cleared first, so the check below covers only this second press.
    press();

    ASSERT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    EXPECT_NE(office::officeProcessId(), kill->killedPid);
    EXPECT_TRUE(office::officeRunning());
    const ExportedDocument document = exportNewest();
    for (int row = 0; row < 23; ++row) {
        const QString name = certificate::bookmarkNames()[row];
        ASSERT_TRUE(document.bookmarks.count(name)) << name.toStdString();
        EXPECT_EQ(document.bookmarks.at(name).text, values[row]) << name.toStdString();
    }
}

// A frozen office (stopped, hung) answers no call: the press must not wait for it for ever with the
// connection's lock held. It gets the office's error box within 10 s, the frozen office is ended, and
// the next press starts a new one and fills the document.
TEST_F(CertificateInOffice, FrozenOfficeGivesItsErrorBoxWithinTenSecondsAndTheNextPressStartsANewOne) {
    // The values are taken once and checked after both frozen cases, against the document made by
    // a fresh office.
    const QStringList values = fillEdits();
    const struct {
        const char* name;
        QString member; // empty: frozen before the press
        int occurrence;
    } cases[] = {
        {"frozen before the press", QString(), 0},
        {"frozen as row 5's text goes out", QStringLiteral("Text"), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.messages.clear();
        auto freeze = std::make_shared<OfficeKill>(OfficeKill{c.member, c.occurrence, SIGSTOP});
        if (c.member.isEmpty()) {
            // A press is made first if needed, so that there is a running office to freeze.
            if (!office::officeRunning()) {
                press();
                ASSERT_TRUE(fixture.messages.shown.empty())
                    << fixture.messages.texts().join("\n").toStdString();
            }
            freeze->killedPid = office::officeProcessId();
            ASSERT_GT(freeze->killedPid, 0);
            freezeOffice(freeze->killedPid);
            freeze->signalled = std::chrono::steady_clock::now();
        }
        const auto real = office::automation::registerServer(certificate::wordProgId(), {});
        office::automation::registerServer(certificate::wordProgId(), real);
        office::automation::ScopedServer server(certificate::wordProgId(), [real, freeze] {
            return office::automation::Variant(new KillingProxy(real(), freeze));
        });

        // Timing starts from the freeze, so the time a press spends starting the office is not
        // counted.
        press();
        // From the freeze, not from the press: a press that starts the office first takes longer.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - freeze->signalled);

        ASSERT_GT(freeze->killedPid, 0);
        EXPECT_LT(took.count(), 10000) << "the error box came " << took.count() << " ms after the freeze";
        ASSERT_EQ(fixture.messages.shown.size(), 1u);
        const QString text = fixture.messages.shown[0].text;
        EXPECT_EQ(fixture.messages.shown[0].icon, platform::MessageIcon::Critical);
        EXPECT_TRUE(text.startsWith(QStringLiteral(
            "Текстовый редактор LibreOffice перестал отвечать, и программа закрыла его; несохранённые "
            "документы в нём пропали. Нажмите «Сформировать документ» ещё раз: редактор будет запущен "
            "заново.")))
            << text.toStdString();
        // Ended, and reaped by the server.
        EXPECT_NE(::kill(pid_t(freeze->killedPid), 0), 0) << "the frozen office is still there";
    }

    // The next press starts a new office and fills the document.
    fixture.messages.clear();
    press();
    ASSERT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
    const ExportedDocument document = exportNewest();
    for (int row = 0; row < 23; ++row) {
        const QString name = certificate::bookmarkNames()[row];
        ASSERT_TRUE(document.bookmarks.count(name)) << name.toStdString();
        EXPECT_EQ(document.bookmarks.at(name).text, values[row]) << name.toStdString();
    }
}

// A socket another local user plants in /tmp under the name the office's pipe would have: a name
// made from the user and the profile can be worked out in advance, and the program would then talk to
// whoever listens there. The office's pipe has a new name nobody can guess at every start, and only a
// socket of the user's own is connected to.
TEST_F(CertificateInOffice, SocketPlantedUnderAGuessableNameIsNeverConnectedTo) {
    // Shutting the office down first makes the next press start a fresh office.
    office::shutdownOffice();
    const QString profileUrl =
        QUrl::fromLocalFile(QFileInfo(office::officeOptions().profileDirectory).absoluteFilePath())
            .toString(QUrl::FullyEncoded);
    // The name the pipe was given from the user and the profile.
    const QByteArray key = QByteArray::number(qulonglong(::getuid())) + '|' + profileUrl.toUtf8();
    const QString guessed =
        QStringLiteral("kalibr_office_") +
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
    // The socket path is built from the uid and the guessed name, in the form the office's pipe
    // would take in /tmp.
    const QByteArray planted =
        QFile::encodeName(QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(guessed));
    ::unlink(planted.constData());
    // Non-blocking, so the accept below returns at once instead of waiting for a connection.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-filled, so the path stays terminated as long as it is shorter than
    // sun_path.
    std::memcpy(address.sun_path, planted.constData(), size_t(planted.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 5), 0);
    // Another user's (nobody's): the test runs as root where it can give it away.
    const bool givenAway = ::chown(planted.constData(), 65534, 65534) == 0;

    QStringList pipes;
    // Two starts are needed to show that the pipe name changes from one start to the next.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        fixture.messages.clear();
        press();
        ASSERT_TRUE(fixture.messages.shown.empty()) << fixture.messages.texts().join("\n").toStdString();
        // The office's command line has its arguments separated by NUL bytes.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(office::officeProcessId()));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
        for (const QByteArray& argument : cmdline.readAll().split('\0'))
            if (argument.startsWith("--accept=pipe,name="))
                pipes << QString::fromUtf8(argument.mid(19).split(';').value(0));
        office::shutdownOffice();
    }
    ASSERT_EQ(pipes.size(), 2);
    EXPECT_NE(pipes[0], guessed);
    EXPECT_NE(pipes[0], pipes[1]) << "the same pipe name at two starts";
    // Nobody connected to the planted socket.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(listener);
    ::unlink(planted.constData());
    if (!givenAway)
        std::fprintf(stderr, "note: the planted socket stayed the test's own (not root)\n");
}

TEST_F(CertificateInOffice, OfficeThatCannotStartFailsAtCreationWithTheProgId) {
    // The options are kept so the working office can be restored after the broken start.
    const office::OfficeOptions saved = office::officeOptions();
    office::shutdownOffice();
    office::OfficeOptions broken = saved;
    broken.programDirectory = work(QStringLiteral("no-office-here"));
    office::setOfficeOptions(broken);

    press();

    // Restored before the assertions, so that a failed ASSERT cannot leave later tests with an
    // office that cannot start.
    office::setOfficeOptions(saved);
    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    const QString text = fixture.messages.shown[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("soffice.bin"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(", ProgID: \"Word.Application\""))) << text.toStdString();
}

} // namespace
