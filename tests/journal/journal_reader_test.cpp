// Reading the journal back from real files: every value as it was written, the apostrophe that guards a
// cell against spreadsheets taken off only where the writer put it.
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "support/fixedclock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::journal;

namespace {

constexpr int kVrnColumn = 7;

Record recordWithVrn(const QString& vrn) {
    CalibrationValues values;
    values.vin = QStringLiteral("XTA210990Y1234567");
    values.vrn = vrn;
    return calibrationWriteRecord({QStringLiteral("COM 11"), QStringLiteral("/dev/ttyACM0"), {}, {}}, values,
                                  QStringLiteral("Данные успешно записаны"));
}

} // namespace

// A value is read back as it was recorded, a leading apostrophe included (one that was the value's own
// was taken for the writer's guard: "'=x" came back as "=x").
TEST(JournalReader, EveryValueReadsBackAsItWasRecorded) {
    const test::FixedClock clock(QDateTime(QDate(2026, 3, 15), QTime(10, 42, 7)));
    const QString values[] = {
        QStringLiteral("'=x"), QStringLiteral("=x"),  QStringLiteral("''=x"), QStringLiteral("'''@x"),
        QStringLiteral("'abc"), QStringLiteral("'"),  QStringLiteral("''"),   QStringLiteral("'-3"),
        QStringLiteral("-3"),   QStringLiteral("'+A1"), QStringLiteral("+A1"), QStringLiteral("@a;b"),
        QStringLiteral("'@a;b"), QStringLiteral("'\t"), QStringLiteral("А123ВС77"),
    };
    QTemporaryDir dir;
    for (const QString& value : values)
        ASSERT_TRUE(appendRecord(dir.path(), recordWithVrn(value)));
    const auto records = readJournal(dir.path());
    ASSERT_TRUE(records) << records.error().toStdString();
    ASSERT_EQ(records->size(), std::size(values));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i].toStdString());
        EXPECT_EQ((*records)[i].values.value(kVrnColumn), values[i]);
    }
}
