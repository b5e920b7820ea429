// The operator presets data file: the shipped values, and a clear message for a bad file.
#include "device/gsm_presets.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace kalibr::device;

namespace {

// The file always takes the name the loader looks for, so only its content varies between callers;
// Truncate makes each call replace an earlier file rather than append to it.
QString write(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(gsmPresetsFileName());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return path;
}

} // namespace

TEST(GsmPresets, ShippedFileHoldsTheOperatorsAndTheDefaultServer) {
    // The macro gives the path of the shipped presets file as UTF-8 text, and fromUtf8 keeps any
    // non-ASCII characters in that path intact.
    const GsmPresetsLoad load = loadGsmPresets(QString::fromUtf8(KALIBR_SHIPPED_GSM_PRESETS));
    // ASSERT ends the test on a failed load, because the dereference that follows needs a value,
    // and the streamed error shows why the load failed.
    ASSERT_TRUE(load) << load.error().toStdString();
    const GsmPresets& p = *load;
    EXPECT_EQ(p.defaultServerAddress, QStringLiteral("198.51.100.100"));
    EXPECT_EQ(p.defaultServerAddress.size(), 14);
    // The port is held as text; a file that gives it as a JSON number is refused, as the "port is
    // a number" row below checks.
    EXPECT_EQ(p.defaultServerPort, QStringLiteral("7755"));
    const std::pair<QString, QString> expected[] = {
        {QStringLiteral("МТС"), QStringLiteral("\"internet.mts.ru\",\"mts\",\"mts\"")},
        {QStringLiteral("МЕГАФОН"), QStringLiteral("\"internet\",\"\",\"\"")},
        {QStringLiteral("БИЛАЙН"), QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"beeline\"")},
        {QStringLiteral("ТЕЛЕ2"), QStringLiteral("\"internet.tele2.ru\",\"\",\"\"")},
        {QStringLiteral("Другой..."), QStringLiteral("\" \",\" \",\" \"")},
    };
    // The sizes must match exactly, so the file may hold no operator beyond the five listed here.
    ASSERT_EQ(p.operators.size(), std::size(expected));
    for (const auto& [name, connection] : expected) {
        SCOPED_TRACE(name.toStdString());
        // find gives nullptr for a name the file does not list, so the ASSERT must come before the
        // dereference.
        const GsmOperatorPreset* preset = p.find(name);
        ASSERT_NE(preset, nullptr);
        // The connection string quotes the access point, the login and the password in that order,
        // with commas between them, so an empty login still gives its pair of quotes.
        EXPECT_EQ(preset->connectionString(), connection);
    }
}

TEST(GsmPresets, MissingOrMalformedFileGivesAMessageNamingTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(gsmPresetsFileName());
    struct Row {
        const char* name;
        std::optional<QByteArray> content; // none: no file at all
        QString reason;
    };
    const Row rows[] = {
        {"missing", std::nullopt, QStringLiteral("файл не найден")},
        {"not JSON", QByteArray("{ \"defaultServer\": "), QStringLiteral("ошибка в записи JSON")},
        {"an array", QByteArray("[]"), QStringLiteral("объект JSON")},
        {"no server", QByteArray("{\"operators\": []}"), QStringLiteral("«defaultServer»")},
        {"port is a number",
         QByteArray(R"({"defaultServer": {"address": "1.2.3.4", "port": 7755}, "operators": []})"),
         QStringLiteral("«port»")},
        {"no operators", QByteArray(R"({"defaultServer": {"address": "1.2.3.4", "port": "1"}})"),
         QStringLiteral("«operators»")},
        {"operator without password", QByteArray(R"({"defaultServer": {"address": "1.2.3.4", "port": "1"},
                        "operators": [{"name": "A", "accessPoint": "a", "login": ""}]})"),
         QStringLiteral("«password» в записи 1")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The file is removed before each row so that a file written for an earlier row cannot
        // satisfy a later one; the "missing" row writes nothing back.
        QFile::remove(path);
        if (r.content)
            write(dir, *r.content);
        const GsmPresetsLoad load = loadGsmPresets(path);
        EXPECT_FALSE(load);
        // Whatever the fault, the message must name the file and also hold the row's reason; an
        // operator's record is counted from 1, so a fault in the first entry reads "в записи 1".
        EXPECT_TRUE(load.error().contains(gsmPresetsFileName())) << load.error().toStdString();
        EXPECT_TRUE(load.error().contains(r.reason)) << load.error().toStdString();
    }
}

TEST(GsmPresets, AWorkshopsOwnEntriesAreRead) {
    QTemporaryDir dir;
    // A workshop's own file may list fewer operators than the shipped one; it is taken as written,
    // and a name it leaves out gives nullptr.
    const QString path = write(dir, R"({"defaultServer": {"address": "203.0.113.7", "port": "9000"},
        "operators": [{"name": "МТС", "accessPoint": "apn.example", "login": "u", "password": "p"}]})");
    const GsmPresetsLoad load = loadGsmPresets(path);
    ASSERT_TRUE(load) << load.error().toStdString();
    EXPECT_EQ(load->defaultServerAddress, QStringLiteral("203.0.113.7"));
    EXPECT_EQ(load->find(QStringLiteral("МТС"))->connectionString(),
              QStringLiteral("\"apn.example\",\"u\",\"p\""));
    EXPECT_EQ(load->find(QStringLiteral("ТЕЛЕ2")), nullptr);
}
