// "Записать данные" as the technician meets it: the boxes of the failed checks, in order.
#include "app/widgets.h"
#include "core/strtoint.h"
#include "platform/messages.h"
#include "support/testsupport.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::test;

namespace {

// The caption of the boxes for empty fields and of the error box; out-of-range boxes carry
// kAttention instead.
const QString kTitle = QStringLiteral("Velmor_Orlix_Kalibr");
const QString kAttention = QStringLiteral("Внимание!");

// Pairs each shown box's text with its caption, in the order shown, so one EXPECT_EQ checks the
// whole sequence and prints it on a mismatch.
std::vector<std::pair<QString, QString>> boxes(const MessageRecorder& recorder) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& m : recorder.shown)
        out.emplace_back(m.text, m.caption);
    return out;
}

} // namespace

TEST(CalibrationWrite, UntouchedTabShowsSevenBoxesInOrder) {
    FormFixture f;
    f.find<QPushButton>("Write_Kalibr_Button")->click();
    waitForOperation(*f.form);
    // With nothing filled, each empty field gives its own box and none stops the next check: seven
    // boxes, VIN first, odometer last.
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("Введите VIN!"), kTitle},
        {QStringLiteral("Введите VRN!"), kTitle},
        {QStringLiteral("Введите W!"), kTitle},
        {QStringLiteral("Введите L!"), kTitle},
        {QStringLiteral("Введите обозначение размера шин!"), kTitle},
        {QStringLiteral("Введите разрешённую скорость!"), kTitle},
        // The odometer's mask leaves "       , ": blanks ask for the reading in their place.
        {QStringLiteral("Введите показания счётчика пробега!"), kTitle},
    };
    EXPECT_EQ(boxes(f.messages), expected);
}

TEST(CalibrationWrite, OutOfRangeValuesShowTheirCaptionedBoxes) {
    FormFixture f;
    f.form->sEdit_VIN->setText(QStringLiteral("XTA210990Y1234567"));
    f.form->sEdit_VRN->setText(QStringLiteral("А123ВС77"));
    f.form->sEdit_W->setText(QStringLiteral("60001"));
    f.form->sEdit_L->setText(QStringLiteral("9"));
    f.form->sEdit_typeSize->setText(QStringLiteral("315/80R22.5"));
    f.form->sEdit_speed->setText(QStringLiteral("201"));
    f.form->MaskEdit_odometer->setMaskedText(QStringLiteral("0012345,6"));
    f.form->Write_Kalibr_Button->click();
    waitForOperation(*f.form);
    // VIN, VRN, tyre size and odometer are valid here, so only W, L and speed, each just outside
    // its range, give boxes, in that order.
    ASSERT_EQ(f.messages.shown.size(), 3u);
    EXPECT_TRUE(f.messages.shown[0].text.endsWith(QStringLiteral("500 < W < 60000")));
    EXPECT_TRUE(f.messages.shown[1].text.endsWith(QStringLiteral("10 < L < 65000")));
    EXPECT_TRUE(f.messages.shown[2].text.endsWith(QStringLiteral("10 < V < 200")));
    for (const auto& m : f.messages.shown) {
        EXPECT_EQ(m.caption, kAttention);
        EXPECT_EQ(m.icon, platform::MessageIcon::None);
    }
}

TEST(CalibrationWrite, ANumberThatIsNotOneEndsTheChecksWithTheErrorBox) {
    FormFixture f;
    f.form->sEdit_VRN->setText(QStringLiteral("A123BC77"));
    f.form->sEdit_W->setText(QStringLiteral("8k")); // e.g. from an edited settings file
    f.form->Write_Kalibr_Button->click();
    waitForOperation(*f.form);
    // L, tyre size, speed and odometer are still empty and would each add a box; only two appear,
    // so the error box ends the checks.
    ASSERT_EQ(f.messages.shown.size(), 2u);
    EXPECT_EQ(f.messages.shown[0].text, QStringLiteral("Введите VIN!"));
    EXPECT_EQ(f.messages.shown[1].text, core::conversionErrorMessage(QStringLiteral("8k")));
    EXPECT_EQ(f.messages.shown[1].caption, kTitle);
    // Unlike the boxes for empty or out-of-range values, the error box has the program title and a
    // critical icon.
    EXPECT_EQ(f.messages.shown[1].icon, platform::MessageIcon::Critical);
}
