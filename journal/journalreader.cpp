#include "journalreader.h"

#include "journal/journalfile.h"
#include "journal/record.h"
#include "journal/searchkey.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace kalibr::journal {

namespace {

// journal-YYYYMMDD.csv or journal-YYYYMMDD-N.csv: the day and the number (1 without one).
const QRegularExpression& movedName() {
    static const QRegularExpression form(QStringLiteral("^journal-(\\d{8})(?:-(\\d+))?\\.csv$"));
    return form;
}

QString unguarded(const QString& field) {
    if (field.startsWith(u'\'') && couldRunAsFormula(field.mid(1)))
        return field.mid(1);
    return field;
}

QString notAJournal(const QString& fileName, const QString& why) {
    return QStringLiteral("Файл журнала «%1» не читается как таблица: %2.").arg(fileName, why);
}

} // namespace

QString ReadRecord::value(const QString& column) const {
    const qsizetype i = columnNames().indexOf(column);
    return i >= 0 && i < values.size() ? values[i] : QString();
}

bool RecordFilter::matches(const ReadRecord& record) const {
    const auto cell = [&record](int column) { return record.values.value(column); };
    if (!sameNumber(cell(VinColumn), vin) || !sameNumber(cell(VrnColumn), vrn) ||
        !numberStartsWith(cell(TachographNumberColumn), tachographNumber))
        return false;
    if (!anyNumber.isEmpty() && !numberContains(cell(VrnColumn), anyNumber) &&
        !numberContains(cell(VinColumn), anyNumber) &&
        !numberContains(cell(TachographNumberColumn), anyNumber))
        return false;
    if (since.isValid() || until.isValid()) {
        const QDate day = QDate::fromString(cell(TimeColumn).left(10), Qt::ISODate);
        if (!day.isValid() || (since.isValid() && day < since) || (until.isValid() && day > until))
            return false;
    }
    return true;
}

QStringList journalFiles(const QString& folder) {
    struct Moved {
        QString day;
        int number;
        QString name;
    };
    std::vector<Moved> moved;
    const QStringList names = QDir(folder).entryList({QStringLiteral("journal-*.csv")}, QDir::Files);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = movedName().match(name);
        if (m.hasMatch())
            moved.push_back({m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(), name});
    }
    std::sort(moved.begin(), moved.end(), [](const Moved& a, const Moved& b) {
        return a.day != b.day ? a.day < b.day : a.number < b.number;
    });
    QStringList files;
    for (const Moved& m : moved)
        files << m.name;
    if (QFileInfo(QDir(folder).filePath(QString::fromLatin1(kFileName))).isFile())
        files << QString::fromLatin1(kFileName);
    return files;
}

core::Result<std::vector<ReadRecord>> parseJournal(const QString& fileName, const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    qsizetype p = 0;
    while (p < text.size()) {
        if (text[p] == u'"') {
            for (++p;; ++p) {
                if (p >= text.size())
                    return core::Failure{notAJournal(fileName, QStringLiteral("кавычка не закрыта"))};
                if (text[p] == u'"') {
                    if (p + 1 < text.size() && text[p + 1] == u'"') {
                        field += u'"';
                        ++p;
                    } else {
                        ++p;
                        break;
                    }
                } else {
                    field += text[p];
                }
            }
        }
        while (p < text.size() && text[p] != u';' && text[p] != u'\r' && text[p] != u'\n')
            field += text[p++];
        row << unguarded(field);
        field.clear();
        if (p < text.size() && text[p] == u';') {
            ++p;
            continue;
        }
        // The end of a row: CR LF as written, a lone LF or the end of the file as a spreadsheet left it.
        if (p < text.size() && text[p] == u'\r')
            ++p;
        if (p < text.size() && text[p] == u'\n')
            ++p;
        rows.push_back(row);
        row.clear();
    }
    std::vector<ReadRecord> records;
    if (rows.empty())
        return records;
    // A journal begun before the identity columns keeps its shorter header.
    if (rows.front() != columnNames() && rows.front() != columnNamesBeforeIdentity())
        return core::Failure{notAJournal(fileName, QStringLiteral("первая строка не заголовок журнала"))};
    for (std::size_t i = 1; i < rows.size(); ++i)
        records.push_back({fileName, rows[i]});
    return records;
}

core::Result<std::vector<ReadRecord>> readJournal(const QString& folder, const RecordFilter& filter) {
    std::vector<ReadRecord> wanted;
    for (const QString& name : journalFiles(folder)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return core::Failure{QStringLiteral("Не удалось открыть файл журнала «%1»: %2.")
                                     .arg(file.fileName(), file.errorString())};
        auto records = parseJournal(name, file.readAll());
        if (!records)
            return core::Failure{records.error()};
        for (const ReadRecord& record : *records)
            if (filter.matches(record))
                wanted.push_back(record);
    }
    return wanted;
}

} // namespace kalibr::journal
