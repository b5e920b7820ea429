// The window as the program starts it: built with its first tab, the other three just after it is first
// drawn. Once built it is the whole window, control for control and pixel for pixel; whatever asks for
// the other tabs before then has them built first; and the kept workshop number is drawn with the
// window, the rest of the kept details put in before anything can use the job.
#include "app/application.h"
#include "app/widgets.h"
#include "job/workshop.h"
#include "platform/programfolder.h"
#include "support/testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

namespace {

// Every widget of the window as the technician and a screen reader meet it, in the window's order of
// children, then the keyboard's focus order.
QStringList describe(TForm1& form) {
    QStringList lines;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text() + u'|' + (label->buddy() ? label->buddy()->objectName() : QString());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            text = edit->text() + u'|' + edit->placeholderText() + u'|' + edit->inputMask() + u'|' +
                   QString::number(edit->isReadOnly()) + u'|' + QString::number(edit->validator() != nullptr);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            text = group->title();
        else if (auto* list = qobject_cast<QComboBox*>(w))
            text = list->currentText() + u'|' + QString::number(list->count());
        const QRect g = w->geometry();
        lines << QStringLiteral(
                     "%1 %2 in %3 at %4,%5 %6x%7 shown %8 enabled %9 focus %10 name «%11» tip «%12» "
                     "font %13 text «%14»")
                     .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                          w->parentWidget() ? w->parentWidget()->objectName() : QString())
                     .arg(g.x())
                     .arg(g.y())
                     .arg(g.width())
                     .arg(g.height())
                     .arg(w->isVisibleTo(&form))
                     .arg(w->isEnabled())
                     .arg(int(w->focusPolicy()))
                     .arg(w->accessibleName(), w->toolTip(), w->font().toString(), text);
    }
    lines << QStringLiteral("-- focus order");
    QWidget* w = &form;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            lines << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        w = w->nextInFocusChain();
    } while (w != &form);
    return lines;
}

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

// Records, at the window's first drawing, what the first tab shows and whether the others are built.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* form = static_cast<TForm1*>(watched);
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            workshopNumber = form->sEdit_master_N->text();
            allTabsBuilt = form->allTabsBuilt();
        }
        return false;
    }
    bool seen = false;
    QString workshopNumber;
    bool allTabsBuilt = false;
};

const job::WorkshopDetails kKept{QStringLiteral("РФ0042"),           QStringLiteral("РФ42"),
                                 QStringLiteral("ООО «Тахосервис»"), QStringLiteral("г. Тверь"),
                                 QStringLiteral("ул. Складская, 4"), QStringLiteral("170000"),
                                 QStringLiteral("+7 4822 00-00-00")};

} // namespace

TEST(FirstTabFirst, OnceDrawnTheWindowIsTheWholeWindowControlForControlAndPixelForPixel) {
    MessageRecorder messages;
    TForm1 whole;
    TForm1 later(nullptr, TForm1::Build::FirstTabFirst);
    EXPECT_FALSE(later.allTabsBuilt());
    EXPECT_EQ(later.Edit_IP, nullptr);
    EXPECT_EQ(later.findChild<QWidget*>(QStringLiteral("Edit_model")), nullptr);

    whole.show();
    later.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&whole));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&later));
    ASSERT_TRUE(waitUntil([&] { return later.allTabsBuilt(); })) << "built once the window was drawn";

    const QStringList expected = describe(whole);
    const QStringList actual = describe(later);
    EXPECT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < std::min(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual[i].toStdString(), expected[i].toStdString()) << "line " << i;

    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(tab);
        // The pages alone: the handler of a change of tab (its copies, the office ahead) is not the point.
        const QSignalBlocker quietWhole(whole.sPageControl1);
        const QSignalBlocker quietLater(later.sPageControl1);
        whole.sPageControl1->setCurrentIndex(tab);
        later.sPageControl1->setCurrentIndex(tab);
        EXPECT_EQ(later.grab().toImage(), whole.grab().toImage());
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(FirstTabFirst, WhatAsksForTheOtherTabsBeforeTheFirstDrawingHasThemBuiltFirst) {
    MessageRecorder messages;
    const TForm1 whole;
    {
        SCOPED_TRACE("the job");
        TForm1 later(nullptr, TForm1::Build::FirstTabFirst);
        EXPECT_EQ(later.currentJob().values(), whole.currentJob().values());
        EXPECT_TRUE(later.allTabsBuilt());
        EXPECT_NE(later.findChild<QLineEdit*>(QStringLiteral("Edit_model")), nullptr);
    }
    {
        SCOPED_TRACE("a handler, after what waits for the tabs");
        TForm1 later(nullptr, TForm1::Build::FirstTabFirst);
        QStringList order;
        later.whenAllTabsBuilt([&] { order << QStringLiteral("built"); });
        EXPECT_TRUE(order.isEmpty());
        later.runGuarded(
            [&] { order << (later.Edit_IP ? QStringLiteral("handler") : QStringLiteral("no tabs")); });
        EXPECT_EQ(order, (QStringList{QStringLiteral("built"), QStringLiteral("handler")}));
        later.whenAllTabsBuilt([&] { order << QStringLiteral("at once"); });
        EXPECT_EQ(order.last(), QStringLiteral("at once"));
    }
    {
        SCOPED_TRACE("a change of tab before the first drawing");
        TForm1 later(nullptr, TForm1::Build::FirstTabFirst);
        later.show();
        later.sPageControl1->setCurrentIndex(1);
        ASSERT_TRUE(later.allTabsBuilt());
        // Made after their page was shown, and shown with it all the same.
        EXPECT_TRUE(later.Edit_IP->isVisible());
        EXPECT_TRUE(later.Default_Button->isVisible());
        EXPECT_TRUE(later.findChild<QLabel*>(QStringLiteral("Edit_IP_label"))->isVisible());
        EXPECT_TRUE(later.Read_GSM_Button->isVisible());
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(FirstTabFirst, TheKeptWorkshopNumberIsDrawnWithTheWindowAndTheRestPutInBeforeTheJobIsUsed) {
    MessageRecorder messages;
    ASSERT_TRUE(job::saveWorkshopDetails(platform::configFolder(), kKept));
    struct Removed {
        ~Removed() { QFile::remove(job::workshopDetailsPath(platform::configFolder())); }
    } removed;

    TForm1 later(nullptr, TForm1::Build::FirstTabFirst);
    FirstPaint firstPaint;
    later.installEventFilter(&firstPaint);
    QString companyWhenWhole;
    showAtStart(later, [&] { companyWhenWhole = later.Edit_company->text(); });
    ASSERT_TRUE(waitUntil([&] { return !companyWhenWhole.isEmpty(); }));
    ASSERT_TRUE(firstPaint.seen);
    EXPECT_EQ(firstPaint.workshopNumber, kKept.workshopNumber);
    EXPECT_FALSE(firstPaint.allTabsBuilt);
    EXPECT_EQ(companyWhenWhole, kKept.company);
    EXPECT_EQ(job::workshopDetails(later.currentJob()), kKept);

    // A window built whole has the details at once.
    TForm1 whole;
    bool ran = false;
    showAtStart(whole, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(job::workshopDetails(whole.currentJob()), kKept);
    EXPECT_TRUE(messages.shown.empty());
}
