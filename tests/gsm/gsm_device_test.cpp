// The GSM tab against a simulated tachograph: what "Записать" sends, what "Считать" brings back,
// and what a failed exchange leaves in the five fields.
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "platform/serialport.h"
#include "support/opencounter.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

namespace {

// The caption of both outcome messages. It has an exclamation mark, unlike the caption of the
// interval failures.
const QString kAttention = QStringLiteral("Внимание!");
const QString kAccepted = QStringLiteral("Данные успешно записаны");
const QString kFailed = QStringLiteral("Произошла ошибка, повторите попытку.");
// Each test sets the form's SelectedPortIndex to kCom - 1, so the form picks the port the
// simulator was started on.
constexpr int kCom = 7;

// The five edit texts in on-screen order. The defaulted == and the << operator, which joins the
// texts with '|', let gtest compare whole forms and print a readable mismatch.
struct Fields {
    QString ip, port, op, send, save;
    friend bool operator==(const Fields&, const Fields&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Fields& f) {
        return out << (QStringList{f.ip, f.port, f.op, f.send, f.save}.join(u'|')).toStdString();
    }
};

Fields fieldsOf(const TForm1& form) {
    return {form.Edit_IP->text(), form.Edit_port->text(), form.Edit_operator->text(),
            form.Edit_int_send->text(), form.Edit_int_save->text()};
}

// Passing {} clears all five edits. The write test relies on this to prove that a read refills
// them from the device.
void setFields(TForm1& form, const Fields& f) {
    form.Edit_IP->setText(f.ip);
    form.Edit_port->setText(f.port);
    form.Edit_operator->setText(f.op);
    form.Edit_int_send->setText(f.send);
    form.Edit_int_save->setText(f.save);
}

// The values sit at the top of their ranges: port 65535, transfer 2500 and storage 1200. That
// gives the full bytes 250 and 240, and a five-character port with no zero after it.
const Fields kTyped{QStringLiteral("203.0.113.250"), QStringLiteral("65535"),
                    QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"beeline\""), QStringLiteral("2500"),
                    QStringLiteral("1200")};

} // namespace

TEST(GsmWithDevice, WriteSendsTheBlockAndReadBringsTheSameFieldsBack) {
    PortsFolder ports;
    TachographSim sim(ports, kCom);
    FormFixture f;
    f.form->SelectedPortIndex = kCom - 1;
    f.switchToTab(1);
    setFields(*f.form, kTyped);
    // Counts port opens from here on. A write must open the port exactly once.
    OpenCounter counter;

    f.find<QPushButton>("Write_GSM_Button")->click();
    waitForOperation(*f.form);
    EXPECT_EQ(counter.opens, 1);
    ASSERT_EQ(f.messages.texts(), QStringList{kAccepted});
    EXPECT_EQ(f.messages.shown[0].caption, kAttention);
    const auto writes = sim.requests(QStringLiteral("gsm_write"));
    ASSERT_EQ(writes.size(), 1u);
    // The write request is 110 bytes, starting with the five header bytes checked next.
    ASSERT_EQ(writes[0].bytes.size(), 110);
    EXPECT_EQ(writes[0].bytes.left(5), QByteArray("\x02\x50\x68\x39\x00", 5));
    // The expected 104-byte block starts as 0xFF fill. Into it go the 13-character address with
    // two zero bytes up to 15, the port "65535" filling its 5 bytes, the connection string
    // zero-padded to 50, and then 2500/10 = 250 and 1200/5 = 240.
    QByteArray block(104, '\xFF');
    block.replace(0, 20,
                  QByteArray("203.0.113.250\0\0"
                             "65535",
                             20));
    QByteArray connection = kTyped.op.toLatin1();
    connection.append(QByteArray(50 - connection.size(), '\0'));
    block.replace(20, 50, connection);
    block[70] = static_cast<char>(250);
    block[71] = static_cast<char>(240);
    // Comparing hex text instead of raw bytes makes a failure print the differing bytes readably.
    EXPECT_EQ(writes[0].payload().toHex(' '), block.toHex(' '));
    // After the exchange, no terminal descriptor may be left open.
    EXPECT_TRUE(openTerminalDescriptors().isEmpty());

    setFields(*f.form, {});
    f.messages.clear();
    f.find<QPushButton>("Read_GSM_Button")->click();
    waitForOperation(*f.form);
    EXPECT_TRUE(f.messages.shown.empty()) << f.messages.texts().join(u'|').toStdString();
    EXPECT_EQ(fieldsOf(*f.form), kTyped);
    EXPECT_EQ(sim.requests(QStringLiteral("gsm_read")).size(), 1u);
    // The read request is a fixed six-byte message.
    EXPECT_EQ(sim.requests(QStringLiteral("gsm_read"))[0].bytes, QByteArray("\x02\x50\x00\xB9\x00\xF4", 6));
    EXPECT_TRUE(openTerminalDescriptors().isEmpty());
}

// The edits show what the device really stores: 45 goes out as 4 and reads back as "40", and 7
// goes out as 1 and reads back as "5". The Cyrillic connection string survives the trip unchanged.
TEST(GsmWithDevice, IntervalsAreSentInTheirUnitsAndReadBackRounded) {
    PortsFolder ports;
    TachographSim sim(ports, kCom);
    FormFixture f;
    f.form->SelectedPortIndex = kCom - 1;
    setFields(*f.form, {QStringLiteral("10.0.0.1"), QStringLiteral("80"),
                        QStringLiteral("\"точка\",\"\",\"\""), QStringLiteral("45"), QStringLiteral("7")});
    f.form->Write_GSM_Button->click();
    waitForOperation(*f.form);
    f.form->Read_GSM_Button->click();
    waitForOperation(*f.form);
    EXPECT_EQ(fieldsOf(*f.form),
              (Fields{QStringLiteral("10.0.0.1"), QStringLiteral("80"), QStringLiteral("\"точка\",\"\",\"\""),
                      QStringLiteral("40"), QStringLiteral("5")}));
}

// For each simulator failure mode, the read must show the failure message once, send exactly one
// request without retrying, close the port and leave all five typed fields untouched.
TEST(GsmWithDevice, AFailedReadShowsTheErrorAndKeepsWhatWasTyped) {
    for (const char* mode : {"silent", "garbage", "truncated"}) {
        SCOPED_TRACE(mode);
        PortsFolder ports;
        TachographSim sim(ports, kCom, {QStringLiteral("--mode"), QString::fromLatin1(mode)});
        FormFixture f;
        f.form->SelectedPortIndex = kCom - 1;
        setFields(*f.form, kTyped);
        f.form->Read_GSM_Button->click();
        waitForOperation(*f.form);
        ASSERT_EQ(f.messages.texts(), QStringList{kFailed});
        EXPECT_EQ(f.messages.shown[0].caption, kAttention);
        EXPECT_EQ(fieldsOf(*f.form), kTyped);
        EXPECT_EQ(sim.requests(QStringLiteral("gsm_read")).size(), 1u);
        EXPECT_TRUE(openTerminalDescriptors().isEmpty());
    }
}

// A refused or unanswered write sends one request, shows the failure message and leaves no
// descriptor open.
TEST(GsmWithDevice, ARefusedOrUnansweredWriteGivesTheErrorMessage) {
    for (const char* mode : {"refuse", "silent"}) {
        SCOPED_TRACE(mode);
        PortsFolder ports;
        TachographSim sim(ports, kCom, {QStringLiteral("--mode"), QString::fromLatin1(mode)});
        FormFixture f;
        f.form->SelectedPortIndex = kCom - 1;
        setFields(*f.form, kTyped);
        f.form->Write_GSM_Button->click();
        waitForOperation(*f.form);
        EXPECT_EQ(f.messages.texts(), QStringList{kFailed});
        EXPECT_EQ(sim.requests(QStringLiteral("gsm_write")).size(), 1u);
        EXPECT_TRUE(openTerminalDescriptors().isEmpty());
    }
}

// Row's default members take kTyped's texts, so a row names only what it changes. Aggregate
// initialisation fills send, save, messages, op, ip and port in that order. Every row must fail
// before any port is opened.
TEST(GsmWithDevice, RefusedIntervalsSendNothingAndOpenNoPort) {
    struct Row {
        const char* send;
        const char* save;
        QStringList messages;
        QString op = kTyped.op;
        QString ip = kTyped.ip;
        QString port = kTyped.port;
    };
    const QString transfer = QStringLiteral("Некорректно введен интервал передачи данных!\n"
                                            " Значение должно быть в пределах от 10 до 2500 секунд.");
    const QString storage = QStringLiteral("Некорректно введен интервал сохранения данных!\n"
                                           " Значение должно быть в пределах от 5 до 1200 секунд.");
    const Row rows[] = {
        {"9", "4", {transfer, storage}},
        {"60", "1500", {storage}},
        {"25001", "00005", {transfer}}, // five digits from a settings file: the edit does not cut them
        {"", "5", {core::conversionErrorMessage(QString())}},
        {"40", "", {core::conversionErrorMessage(QString())}},
        {"40",
         "5",
         {core::outsideCp1251Message(QStringLiteral("Строка подключения"), QStringLiteral("Ә"))},
         QStringLiteral("\"Әинтернет\",\"\",\"\"")},
        // A connection string one character over its field, from a settings file.
        {"40",
         "5",
         {QStringLiteral(
             "Слишком длинный текст в поле «Строка подключения»: длина 51, а тахограф хранит в этом "
             "поле не больше 50 символов!\n Сократите его: тахограф получил бы только первые 50 "
             "символов.")},
         QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"beeline1234567890\"")},
        // A connection string whose login or password is the mask, as a journal or a job opened from
        // the shared records carries it: the tachograph would take "***" as them.
        {"40",
         "5",
         {device::maskedConnectionStringMessage()},
         QStringLiteral("\"internet\",\"***\",\"***\"")},
        {"40",
         "5",
         {device::maskedConnectionStringMessage()},
         QStringLiteral("\"internet\",\"user\", \"***\" ")},
        // The server's address and port, once the intervals and the characters pass.
        {"40",
         "5",
         {device::serverAddressMessage(QStringLiteral("10.0.0"))},
         kTyped.op,
         QStringLiteral("10.0.0")},
        {"40",
         "5",
         {device::serverPortMessage(QStringLiteral("99999"))},
         kTyped.op,
         kTyped.ip,
         QStringLiteral("99999")},
    };

    // One simulator serves every row. Because its request list must stay empty throughout, no
    // refused write reached it.
    PortsFolder ports;
    TachographSim sim(ports, kCom);
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.send) + "/" + r.save);
        FormFixture f;
        f.form->SelectedPortIndex = kCom - 1;
        Fields typed = kTyped;
        typed.send = QString::fromLatin1(r.send);
        typed.save = QString::fromLatin1(r.save);
        typed.op = r.op;
        typed.ip = r.ip;
        typed.port = r.port;
        setFields(*f.form, typed);
        OpenCounter counter;
        f.form->Write_GSM_Button->click();
        waitForOperation(*f.form);
        // No open at all: the checks run before the port is touched.
        EXPECT_EQ(counter.opens, 0);
        EXPECT_EQ(f.messages.texts(), r.messages);
        EXPECT_TRUE(sim.requests().empty());
        EXPECT_TRUE(openTerminalDescriptors().isEmpty());
        // A refused write leaves every edit exactly as typed, including the out-of-range values.
        EXPECT_EQ(fieldsOf(*f.form), typed);
    }
}

TEST(GsmWithDevice, NoOtherExchangeStartsWhileAWriteWaitsForItsReply) {
    PortsFolder ports;
    TachographSim sim(ports, kCom);
    FormFixture f;
    f.form->SelectedPortIndex = kCom - 1;
    setFields(*f.form, kTyped);
    bool buttonsWereDisabled = false;
    // Runs while the write waits for its reply on the worker thread, the window handling its events.
    QTimer::singleShot(50, f.form.get(), [&] {
        buttonsWereDisabled =
            !f.form->Read_GSM_Button->isEnabled() && !f.form->Write_Kalibr_Button->isEnabled();
        f.form->Read_GSM_ButtonClick();
        f.form->Write_GSM_ButtonClick();
    });
    f.form->Write_GSM_Button->click();
    waitForOperation(*f.form);
    EXPECT_TRUE(buttonsWereDisabled);
    EXPECT_EQ(f.messages.texts(), QStringList{kAccepted});
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0].command, QStringLiteral("gsm_write"));
    // Once the operation ends, the buttons are enabled again.
    EXPECT_TRUE(f.form->Read_GSM_Button->isEnabled());
}
