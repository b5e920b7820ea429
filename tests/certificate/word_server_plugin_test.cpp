// The "Word.Application" plugin as the program loads it. This test program is linked as the program
// is (its symbols exported, the whole platform core in it) and does not link the server itself, so
// "Word.Application" exists here only when the plugin has been loaded.
#include "app/application.h"
#include "certificate/certificate.h"
#include "office/automation.h"
#include "office/wordserverplugin.h"
#include "platform/brokenpipe.h"
#include "platform/programfolder.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;
using office::automation::AutomationError;
using office::automation::createObject;
using office::automation::isRegistered;
using office::automation::Variant;

namespace {

const QString kProgId = QStringLiteral("Word.Application");

TEST(WordServerPlugin, LoadsFromBesideTheExecutableAndRegistersTheServer) {
#ifndef KALIBR_HAVE_UNO
    GTEST_SKIP() << "built without the LibreOffice SDK: there is no plugin";
#endif
    // A build is a portable program: the plugin lies beside the executable.
    EXPECT_EQ(office::wordServerPluginFolder(), QCoreApplication::applicationDirPath());
    ASSERT_TRUE(office::loadWordServerPlugin(office::wordServerPluginFolder()));
    EXPECT_TRUE(isRegistered(kProgId));
    EXPECT_TRUE(office::loadWordServerPlugin(office::wordServerPluginFolder())); // loaded once
}

// The plugin's objects and errors are the program's own: one registry, one set of types.
TEST(WordServerPlugin, ServerAnswersThroughTheProgramsAutomationLayer) {
#ifndef KALIBR_HAVE_UNO
    GTEST_SKIP() << "built without the LibreOffice SDK: there is no plugin";
#endif
    // A headless office with a profile of its own, ended when the plugin lets it go.
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(office::loadWordServerPlugin(office::wordServerPluginFolder()));
    {
        const Variant word = createObject(kProgId);
        ASSERT_TRUE(word.isObject());
        EXPECT_TRUE(word.get(QStringLiteral("Documents")).isObject());
        try {
            word.get(QStringLiteral("NoSuchMember"));
            ADD_FAILURE() << "an unknown member was answered";
        } catch (const AutomationError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Unknown name"));
        }
    }
    office::releaseWordServerPlugin();
}

// What the folder holds under the plugin's name, or nothing.
enum class Content { Nothing, NotALibrary, Folder };

void PrintTo(Content content, std::ostream* out) {
    *out << (content == Content::Nothing       ? "nothing"
             : content == Content::NotALibrary ? "not a library"
                                               : "a folder");
}

class WordServerPluginMissing : public ::testing::TestWithParam<Content> {};

TEST_P(WordServerPluginMissing, NoServerAndTheCertificateButtonGivesTheProgIdMessage) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath(office::wordServerPluginFileName());
    if (GetParam() == Content::NotALibrary) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x7f"
                   "ELF but not really");
    } else if (GetParam() == Content::Folder) {
        ASSERT_TRUE(QDir().mkpath(path));
    }

    EXPECT_FALSE(office::loadWordServerPlugin(folder.path()));
    EXPECT_FALSE(isRegistered(kProgId));

    FormFixture fixture;
    const QString previousFolder = platform::programFolderOverride();
    platform::setProgramFolderOverride(folder.path());
    fixture.switchToTab(3);
    fixture.form->akt_Button->click();
    platform::setProgramFolderOverride(previousFolder);
    ASSERT_EQ(fixture.messages.shown.size(), 1u) << fixture.messages.texts().join("\n").toStdString();
    EXPECT_EQ(fixture.messages.shown[0].text,
              QStringLiteral("Invalid class string, ProgID: \"Word.Application\""));
    EXPECT_EQ(fixture.messages.shown[0].icon, platform::MessageIcon::Critical);
}

INSTANTIATE_TEST_SUITE_P(Folders, WordServerPluginMissing,
                         ::testing::Values(Content::Nothing, Content::NotALibrary, Content::Folder),
                         [](const auto& info) {
                             switch (info.param) {
                             case Content::Nothing:
                                 return "NoPlugin";
                             case Content::NotALibrary:
                                 return "NotALibrary";
                             case Content::Folder:
                                 return "AFolder";
                             }
                             return "";
                         });

} // namespace

// The program's own start-up, without the server that the other GUI tests register.
int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    setUpApplication(app);
    return RUN_ALL_TESTS();
}
