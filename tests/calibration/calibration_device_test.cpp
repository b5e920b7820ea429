// "Записать данные" against a simulated tachograph on a pseudo-terminal: the bytes it receives, the
// report for each kind of answer, and nothing sent when the inputs are refused.
#include "app/widgets.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "platform/serialport.h"
#include "support/localzone.h"
#include "support/opencounter.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

namespace {

// The caption that both outcome boxes carry, the accepted one and the failed one; the
// refused-input test compares only the text of the last box.
const QString kAttention = QStringLiteral("Внимание!");
const QString kAccepted = QStringLiteral("Данные успешно записаны");
const QString kFailed = QStringLiteral("Произошла ошибка, повторите попытку.");
// The number of the port the simulated tachograph takes; fillTab selects it by index, one less, so
// port 5 is index 4.
constexpr int kCom = 5;

// A filled "Настройка" tab, the port of the simulated tachograph selected.
void fillTab(TForm1& form) {
    fillCalibrationTab(form);
    form.SelectedPortIndex = kCom - 1;
}

// Overwrites bytes in place from offset; because the replaced span is as long as the new bytes,
// the block keeps its 217 bytes and every later field stays at its fixed offset.
void put(QByteArray& block, int offset, const QByteArray& bytes) {
    block.replace(offset, bytes.size(), bytes);
}

// The request the tab above must produce, written out field by field.
QByteArray expectedRequest() {
    // Bytes that no put below touches keep 0xFF, so the expected block holds 0xFF wherever the tab
    // sets no field.
    QByteArray block(217, '\xFF');
    put(block, 95, "XTA210990Y1234567");
    put(block, 112, "\x2B");
    // The literal is split after each escape because a hex escape swallows every hex digit that
    // follows it: "\xC0123" would be one escape, not four bytes.
    put(block, 114,
        QByteArray("\xC0"
                   "123"
                   "\xC2\xD1"
                   "77     ")); // А123ВС77 in Windows-1251
    put(block, 127, QByteArray("\x40\x1F\x40\x1F\xB2\x0C", 6));
    put(block, 133, "315/80R22.5    ");
    put(block, 148, "\x5A");
    // The size argument is needed here: the last byte is zero, and a literal taken without a size
    // stops before its first zero byte, which would leave offset 156 at 0xFF.
    put(block, 153, QByteArray("\x40\xE2\x01\x00", 4));
    put(block, 165, QByteArray("\x51\xEA\xD5\x67\x03\x1E", 6)); // 1742072401, +3 h 30 min
    put(block, 185,
        QByteArray("\xD0\xD4"
                   "0042"
                   "         ")); // РФ0042
    put(block, 215, "\x03");
    // Block checksum: the low byte of the plain sum of bytes 0 to 215, stored in the last byte; a
    // sum of 0x1A2B3 stores 0xB3.
    unsigned sum = 0;
    for (int i = 0; i < 216; ++i)
        sum += static_cast<unsigned char>(block[i]);
    block[216] = static_cast<char>(sum & 0xFF);

    // The frame is five header bytes, the 217-byte block and one closing byte, 223 bytes in all;
    // the closing byte is the complement of the low byte of the sum over the first 222, so a sum
    // of 0x4F12 gives 0xED.
    QByteArray request = QByteArray("\x02\x50\xD9\x38\x00", 5) + block;
    unsigned frameSum = 0;
    for (char c : request)
        frameSum += static_cast<unsigned char>(c);
    request.append(static_cast<char>(~frameSum & 0xFF));
    return request;
}

} // namespace

TEST(CalibrationWriteToDevice, TheTachographReceivesTheRequestByteForByte) {
    // Fixes the local time zone for this test's scope; only this test, which checks the sent
    // bytes, sets it.
    LocalZone zone("<+03>-3");
    PortsFolder ports;
    TachographSim sim(ports, kCom);
    FormFixture f;
    fillTab(*f.form);
    // Made after the tab is filled, so it counts only the opens the click causes; exactly one is
    // expected for the write.
    OpenCounter counter;

    f.find<QPushButton>("Write_Kalibr_Button")->click();
    waitForOperation(*f.form);

    EXPECT_EQ(counter.opens, 1);

    const auto writes = sim.requests(QStringLiteral("write"));
    ASSERT_EQ(writes.size(), 1u);
    // Compared as spaced hex so that a mismatch prints the two frames byte by byte.
    EXPECT_EQ(writes[0].bytes.toHex(' '), expectedRequest().toHex(' '));
    // The write was the only request the simulator recorded.
    EXPECT_EQ(sim.requests().size(), 1u);
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].text, kAccepted);
    EXPECT_EQ(f.messages.shown[0].caption, kAttention);
    // No terminal descriptor is left open once the operation has finished.
    EXPECT_TRUE(openTerminalDescriptors().isEmpty());
}

TEST(CalibrationWriteToDevice, ATachographThatRefusesOrKeepsSilentGivesTheErrorMessage) {
    // Each mode gets its own ports folder, simulator and form, so the requests and boxes of one
    // mode never count in the next.
    for (const char* mode : {"refuse", "silent", "garbage"}) {
        SCOPED_TRACE(mode);
        PortsFolder ports;
        TachographSim sim(ports, kCom, {QStringLiteral("--mode"), QString::fromLatin1(mode)});
        FormFixture f;
        fillTab(*f.form);
        f.form->Write_Kalibr_Button->click();
        waitForOperation(*f.form);
        // The request still went out once in every mode; the failure comes from the answer, not
        // from the sending.
        EXPECT_EQ(sim.requests(QStringLiteral("write")).size(), 1u);
        ASSERT_EQ(f.messages.shown.size(), 1u);
        EXPECT_EQ(f.messages.shown[0].text, kFailed);
        EXPECT_EQ(f.messages.shown[0].caption, kAttention);
        EXPECT_TRUE(openTerminalDescriptors().isEmpty());
    }
}

TEST(CalibrationWriteToDevice, RefusedInputsSendNothingAndOpenNoPort) {
    struct Row {
        const char* name;
        // Spoils one input of an otherwise filled tab.
        std::function<void(TForm1&)> change;
        // The text of the last box the press shows; earlier boxes are not checked.
        QString lastMessage;
    };
    const std::vector<Row> rows = {
        {"no VIN", [](TForm1& form) { form.sEdit_VIN->clear(); }, QStringLiteral("Введите VIN!")},
        {"speed above 200", [](TForm1& form) { form.sEdit_speed->setText(QStringLiteral("201")); },
         QStringLiteral(
             "Некоректно введена максимальная скорость!  \n                            10 < V < 200")},
        {"blank odometer",
         [](TForm1& form) { form.MaskEdit_odometer->setMaskedText(QStringLiteral("       , ")); },
         QStringLiteral("Введите показания счётчика пробега!")},
        {"odometer partly typed",
         [](TForm1& form) { form.MaskEdit_odometer->setMaskedText(QStringLiteral("001245 ,6")); },
         core::conversionErrorMessage(QStringLiteral("001245 6"))},
        {"date not in the calendar",
         [](TForm1& form) { form.sDateEdit2->setMaskedText(QStringLiteral("31.02.2029")); },
         QStringLiteral(
             "Некорректно введена дата следующей настройки «31.02.2029»: такой даты нет в календаре!")},
        {"date past the device's range",
         [](TForm1& form) { form.sDateEdit2->setMaskedText(QStringLiteral("15.03.2150")); },
         QStringLiteral("Некорректно введена дата следующей настройки «15.03.2150»: тахограф хранит даты "
                        "только с 1970 по 2106 год!")},
        {"SKZI list number 256",
         [](TForm1& form) { form.sEdit_skzi_fbu_num->setText(QStringLiteral("256")); },
         QStringLiteral("Некорректно введён номер СКЗИ в перечне: «256»!\n"
                        " Значение должно быть в пределах от 0 до 255.")},
        {"VIN with a character outside Windows-1251",
         [](TForm1& form) { form.sEdit_VIN->setText(QStringLiteral("XTAӘ10990")); },
         core::outsideCp1251Message(QStringLiteral("Идентификационный номер (VIN)"), QStringLiteral("Ә"))},
        {"workshop number of 17 characters, as the edit takes it",
         [](TForm1& form) { form.sEdit_master_N->setText(QStringLiteral("RU-0001-ТАХО-0017")); },
         QStringLiteral(
             "Слишком длинный текст в поле «Номер мастерской»: длина 17, а тахограф хранит в этом поле "
             "не больше 15 символов!\n Сократите его: тахограф получил бы только первые 15 символов.")},
        {"VIN of 18 characters from a settings file",
         [](TForm1& form) { form.sEdit_VIN->setText(QStringLiteral("XTA210990Y12345678")); },
         QStringLiteral(
             "Слишком длинный текст в поле «Идентификационный номер (VIN)»: длина 18, а тахограф хранит "
             "в этом поле не больше 17 символов!\n Сократите его: тахограф получил бы только первые 17 "
             "символов.")},
        {"empty date", [](TForm1& form) { form.sDateEdit2->setMaskedText(QStringLiteral("  .  .    ")); },
         core::conversionErrorMessage(QStringLiteral("  "))},
        {"empty SKZI list number", [](TForm1& form) { form.sEdit_skzi_fbu_num->clear(); },
         core::conversionErrorMessage(QString())},
        {"W from a hand-edited file", [](TForm1& form) { form.sEdit_W->setText(QStringLiteral("8O00")); },
         core::conversionErrorMessage(QStringLiteral("8O00"))},
    };
    // One simulator serves all rows, so the empty request list checked in each row shows that no
    // row up to that one has sent anything.
    PortsFolder ports;
    TachographSim sim(ports, kCom);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FormFixture f;
        fillTab(*f.form);
        // Applied after fillTab, so exactly one field differs from the valid tab.
        r.change(*f.form);
        OpenCounter counter;
        f.form->Write_Kalibr_Button->click();
        waitForOperation(*f.form);
        EXPECT_EQ(counter.opens, 0);
        // The last box is compared because a row may show other boxes first; at least one must
        // appear.
        ASSERT_FALSE(f.messages.shown.empty());
        EXPECT_EQ(f.messages.shown.back().text, r.lastMessage);
        EXPECT_TRUE(sim.requests().empty());
        EXPECT_TRUE(openTerminalDescriptors().isEmpty());
    }
}
