// The --log FILE of the program's start: only what can be appended to is taken, without waiting on the
// open (a FIFO nobody reads stopped the start for ever), and a log that cannot be kept is told in one
// warning box in Russian once the window is up, the program working on without it.
#include "app/application.h"
#include "platform/logfile.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace kalibr;
using namespace kalibr::test;

namespace {

// The start with "--log path", on a thread of its own, so that an open that waits for ever fails the
// test instead of holding it: after 20 s the FIFO is opened for reading, which lets the open go on.
QString startLogWith(const QString& path) {
    auto started = std::async(std::launch::async, [path] {
        return app::startLogFromArguments(
            {QStringLiteral("velmor-orlix-kalibr"), QStringLiteral("--log"), path});
    });
    if (started.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the start waits on the log's open";
        const int reader = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        const QString warning = started.get();
        if (reader >= 0)
            close(reader);
        return warning;
    }
    return started.get();
}

} // namespace

TEST(LogStart, WhatCannotBeAppendedToIsRefusedAtOnceWithItsReasonInRussian) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.log"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char* name;
        QString path;
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO without a reader", fifo, "это канал (FIFO) или сокет, а не файл"},
        {"a folder", dir.path(), "это папка"},
        {"a path through a file", dir.filePath(QStringLiteral("plain/kalibr.log")), "папка не найдена"},
        {"a missing folder", dir.filePath(QStringLiteral("нет/kalibr.log")), "папка не найдена"},
        {"a device that takes nothing", QStringLiteral("/dev/full"), "на диске нет места"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startLogWith(c.path),
                  QStringLiteral("Журнал диагностики не ведётся: в файл «%1» нельзя писать (%2). Программа "
                                 "работает без него.")
                      .arg(QDir::toNativeSeparators(c.path), QString::fromUtf8(c.reason)));
    }

    // A regular file and a character device such as /dev/stderr are taken, and nothing is said.
    for (const QString& path : {dir.filePath(QStringLiteral("kalibr.log")), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(startLogWith(path), QString());
        platform::stopLogFile();
    }
    QFile log(dir.filePath(QStringLiteral("kalibr.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("--log started"));
    // Without --log nothing is started and nothing said.
    EXPECT_EQ(app::startLogFromArguments({QStringLiteral("velmor-orlix-kalibr")}), QString());
}

TEST(LogStart, TheWarningComesOnceTheWindowIsUpAndTheProgramWorksOn) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.log"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString warning = startLogWith(fifo);
    ASSERT_FALSE(warning.isEmpty());

    FormFixture fx;
    fx.form->show();
    app::warnOnceShown(fx.form.get(), warning);
    EXPECT_TRUE(fx.messages.shown.empty()) << "not before the event loop runs";
    bool windowUp = false;
    fx.messages.whileShown = [&](const platform::Message&) { windowUp = fx.form->isVisible(); };
    QTest::qWait(50);
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(fx.messages.shown[0].text, warning);
    EXPECT_EQ(fx.messages.shown[0].caption, QStringLiteral("Внимание!"));
    EXPECT_EQ(fx.messages.shown[0].icon, platform::MessageIcon::Warning);
    EXPECT_TRUE(windowUp);
    QTest::qWait(50);
    EXPECT_EQ(fx.messages.shown.size(), 1u) << "one box";

    // The window works on: the settings' save dialog opens as ever.
    FileDialogAnswers dialogs;
    fx.form->Save_File_Button->click();
    EXPECT_EQ(dialogs.requests.size(), 1u);
}
