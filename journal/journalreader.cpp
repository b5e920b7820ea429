#include "journalreader.h"

#include "journal/chain.h"
#include "journal/journalfile.h"
#include "journal/record.h"
#include "journal/searchkey.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <tuple>

namespace kalibr::journal {

namespace {

// journal-YYYYMMDD.csv or journal-YYYYMMDD-N.csv, as full journals were moved before the moves were
// numbered: the day and the number within the day (1 without one).
const QRegularExpression& dayMovedName() {
    static const QRegularExpression form(QStringLiteral("^journal-(\\d{8})(?:-(\\d+))?\\.csv$"));
    return form;
}

// journal-NNNN-YYYYMMDD.csv: the number of the move (never eight digits, which would be a day) and the
// day.
const QRegularExpression& numberedName() {
    static const QRegularExpression form(QStringLiteral("^journal-(\\d{1,7})-(\\d{8})\\.csv$"));
    return form;
}

// The field without the apostrophe the writer put in front of it, and only that one.
QString unguarded(const QString& field) {
    if (field.startsWith(u'\'') && guardedWithApostrophe(field.mid(1)))
        return field.mid(1);
    return field;
}

QString notAJournal(const QString& fileName, const QString& why) {
    return QStringLiteral("Файл журнала «%1» не читается как таблица: %2.").arg(fileName, why);
}

// A first row that a crash cut short while the header was written: the header's first fields, the last
// of them perhaps cut.
bool isTornHeader(const QStringList& row) {
    const QStringList header = fileColumnNames();
    if (row.isEmpty() || row.size() > header.size() || row == header)
        return false;
    for (qsizetype i = 0; i + 1 < row.size(); ++i)
        if (row[i] != header[i])
            return false;
    // A cut in the middle of a character leaves a byte that reads as no character.
    QString last = row.back();
    while (last.endsWith(QChar(QChar::ReplacementCharacter)))
        last.chop(1);
    return header[row.size() - 1].startsWith(last);
}

// A field's text from its UTF-8 bytes. QString::fromUtf8 drops a byte-order mark at the start of what
// it is given: that is right for the file's first bytes, but within the file the mark is a character of
// the value.
QString fieldText(QByteArrayView bytes, bool atFileStart) {
    if (!atFileStart && bytes.startsWith("\xEF\xBB\xBF"))
        return QChar(0xFEFF) + fieldText(bytes.sliced(3), false);
    return QString::fromUtf8(bytes);
}

struct Row {
    QStringList fields;
    int line = 0;            // where it starts, counted from 1
    bool whole = true;       // false for a quote still open at the end of the file
    qsizetype begin = 0;     // where its bytes start in the text
    qsizetype lastField = 0; // where its last field starts (a quote's place for a quoted one)
};

// The rows of the file's UTF-8 bytes with the line each starts on. A line ends at CR LF as written, or
// at a lone LF or CR as an editor may leave it; line breaks inside quoted fields are counted as lines
// too. The bytes are split as they are (a separator, quote or line break is never part of a longer UTF-8
// sequence) and only the fields kept become texts: past the header row, a field of a column not kept is
// read over and left empty.
std::vector<Row> splitRows(QByteArrayView text, const ColumnSet& kept) {
    std::vector<Row> rows;
    Row row;
    row.fields.reserve(ColumnCount + 1); // one allocation a row, not one for each growth
    QByteArray field;                    // a quoted field's bytes
    int line = 1;
    row.line = line;
    qsizetype p = 0;
    const qsizetype size = text.size();
    auto lineBreakAt = [&](qsizetype at) { // the length of the line break at `at`, 0 for none
        if (at >= size)
            return 0;
        if (text[at] == '\r')
            return at + 1 < size && text[at + 1] == '\n' ? 2 : 1;
        return text[at] == '\n' ? 1 : 0;
    };
    while (p < size) {
        const qsizetype fieldStart = p;
        if (text[p] == '"') {
            for (++p;; ++p) {
                if (p >= size) {
                    // Cut inside a quoted field: the rest of the file belongs to this row.
                    row.fields << fieldText(field, false);
                    row.whole = false;
                    rows.push_back(row);
                    return rows;
                }
                if (text[p] == '"') {
                    if (p + 1 < size && text[p + 1] == '"') {
                        field += '"';
                        ++p;
                    } else {
                        ++p;
                        break;
                    }
                } else {
                    if (const int n = lineBreakAt(p); n > 0) {
                        ++line;
                        field += text.sliced(p, n);
                        p += n - 1;
                        continue;
                    }
                    field += text[p];
                }
            }
        }
        // The unquoted part at once: a journal of 100 000 rows has three million fields.
        const qsizetype start = p;
        while (p < size && text[p] != ';' && text[p] != '\r' && text[p] != '\n')
            ++p;
        const qsizetype column = row.fields.size();
        if (rows.empty() || column >= qsizetype(kept.size()) || kept.test(std::size_t(column))) {
            if (field.isEmpty()) {
                row.fields << unguarded(fieldText(text.sliced(start, p - start), start == 0));
            } else {
                field += text.sliced(start, p - start);
                row.fields << unguarded(fieldText(field, false));
            }
        } else {
            row.fields << QString();
        }
        field.clear();
        if (p < size && text[p] == ';') {
            ++p;
            continue;
        }
        // The end of a row: a line break, or the end of the file as a spreadsheet left it.
        if (const int n = lineBreakAt(p); n > 0) {
            p += n;
            ++line;
        }
        row.lastField = fieldStart;
        rows.push_back(std::move(row));
        row = Row{};
        row.fields.reserve(ColumnCount + 1);
        row.line = line;
        row.begin = p;
    }
    return rows;
}

} // namespace

QString tornRowWarning(const TornRow& row) {
    return QStringLiteral(
               "Запись журнала «%1», строка %2, оборвана сбоем или отключением питания и не показана.")
        .arg(row.file)
        .arg(row.line);
}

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

QString movedFileName(int number, const QString& day) {
    return QStringLiteral("journal-%1-%2.csv").arg(number, 4, 10, QChar(u'0')).arg(day);
}

int movedFileNumber(const QString& name) {
    const QRegularExpressionMatch m = numberedName().match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QStringList journalFiles(const QString& folder) {
    // The files moved by day come before the numbered ones: they were moved before the numbers began.
    struct Moved {
        int number; // of the move; 0 for a file moved by day
        QString day;
        int numberInDay;
        QString name;
    };
    std::vector<Moved> moved;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("journal-*.csv")},
                      QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (const QRegularExpressionMatch m = numberedName().match(name); m.hasMatch())
            moved.push_back({m.captured(1).toInt(), m.captured(2), 0, name});
        else if (const QRegularExpressionMatch d = dayMovedName().match(name); d.hasMatch())
            moved.push_back({0, d.captured(1), d.captured(2).isEmpty() ? 1 : d.captured(2).toInt(), name});
    }
    std::sort(moved.begin(), moved.end(), [](const Moved& a, const Moved& b) {
        return std::tie(a.number, a.day, a.numberInDay, a.name) <
               std::tie(b.number, b.day, b.numberInDay, b.name);
    });
    QStringList files;
    for (const Moved& m : moved)
        files << m.name;
    if (QFileInfo::exists(dir.filePath(QString::fromLatin1(kFileName))))
        files << QString::fromLatin1(kFileName);
    return files;
}

namespace {

// A file's rows, and what its header says of them.
struct SplitFile {
    std::vector<Row> rows; // the header first
    qsizetype columns = 0; // the fields a whole row has
    bool chained = false;  // the rows end in the chain's digest
    bool tornHeader = false;
};

core::Result<SplitFile> splitFile(const QString& fileName, QByteArrayView text, const ColumnSet& kept) {
    SplitFile file;
    file.rows = splitRows(text, kept);
    if (file.rows.empty())
        return file;
    // A journal begun before the identity columns, or before the chain, keeps its shorter header and
    // rows; they read with the missing cells empty.
    const QStringList& header = file.rows.front().fields;
    const bool beforeIdentity = header == columnNamesBeforeIdentity();
    const bool beforeChain = header == columnNames();
    file.tornHeader = !beforeIdentity && !beforeChain && isTornHeader(header);
    if (!beforeIdentity && !beforeChain && !file.tornHeader && header != fileColumnNames())
        return core::Failure{notAJournal(fileName, QStringLiteral("первая строка не заголовок журнала"))};
    file.chained = !beforeIdentity && !beforeChain;
    file.columns = beforeIdentity ? kFirstIdentityColumn : beforeChain ? ColumnCount : ColumnCount + 1;
    return file;
}

// A whole row: every column of its file, and in a chained file a digest as the writer writes it (a row
// cut short within its digest is torn, as one cut short anywhere else).
bool isWholeRow(const Row& row, const SplitFile& file) {
    return row.whole && row.fields.size() == file.columns &&
           (!file.chained || isChainDigest(row.fields.back().toLatin1()));
}

bool isEmptyLine(const Row& row) {
    return row.whole && row.fields == QStringList{QString()};
}

QByteArrayView withoutByteOrderMark(const QByteArray& bytes) {
    return QByteArrayView(bytes).sliced(bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0);
}

} // namespace

core::Result<JournalFileRows> parseJournal(const QString& fileName, const QByteArray& bytes,
                                           const ColumnSet& kept) {
    auto file = splitFile(fileName, withoutByteOrderMark(bytes), kept);
    if (!file)
        return core::Failure{file.error()};
    JournalFileRows read;
    if (file->rows.empty())
        return read;
    if (file->tornHeader)
        read.torn.push_back({fileName, file->rows.front().line});
    for (std::size_t i = 1; i < file->rows.size(); ++i) {
        Row& row = file.value().rows[i];
        if (isWholeRow(row, *file)) {
            ReadRecord record{fileName, std::move(row.fields), QString(), row.line};
            if (file->chained)
                record.digest = record.values.takeLast();
            while (record.values.size() < ColumnCount)
                record.values << QString();
            read.records.push_back(std::move(record));
        } else if (!isEmptyLine(row)) // an empty line is no record
            read.torn.push_back({fileName, row.line});
    }
    return read;
}

core::Result<ChainRows> chainRows(const QString& fileName, const QByteArray& bytes) {
    const QByteArrayView text = withoutByteOrderMark(bytes);
    auto file = splitFile(fileName, text, ColumnSet().set(TimeColumn));
    if (!file)
        return core::Failure{file.error()};
    ChainRows read;
    read.chained = file->chained;
    if (file->rows.empty())
        return read;
    if (file->tornHeader)
        read.torn.push_back({fileName, file->rows.front().line});
    for (std::size_t i = 1; i < file->rows.size(); ++i) {
        const Row& row = file->rows[i];
        if (!isWholeRow(row, *file)) {
            if (!isEmptyLine(row))
                read.torn.push_back({fileName, row.line});
        } else if (!file->chained) {
            ++read.rowsWithoutDigest;
        } else {
            // The row's bytes up to the ";" before its digest, and the digest, which is never quoted.
            read.links.push_back({row.line, text.sliced(row.begin, row.lastField - 1 - row.begin),
                                  row.fields.back().toLatin1(), row.fields.front()});
        }
    }
    return read;
}

core::Result<std::vector<ReadRecord>> readJournalFile(const QString& folder, const QString& name,
                                                      const RecordFilter& filter, std::vector<TornRow>* torn,
                                                      const ColumnSet& kept) {
    ColumnSet read = kept;
    read.set(TimeColumn).set(VinColumn).set(VrnColumn).set(TachographNumberColumn); // what the filter asks
    const QString path = QDir(folder).filePath(name);
    const auto unreadable = [&](const QString& why) {
        return core::Failure{QStringLiteral("Не удалось открыть файл журнала «%1»: %2.")
                                 .arg(QDir::toNativeSeparators(path), why)};
    };
    // What is no regular file is refused as the journal's writer refuses it, and never opened: a FIFO
    // would hold the reader for ever.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return unreadable(reasonFromErrno(EISDIR));
    const platform::FileRead file = platform::readRegularFile(path, kReadLimit);
    switch (file.outcome) {
    case platform::FileRead::Outcome::Read:
        break;
    case platform::FileRead::Outcome::Missing:
        return std::vector<ReadRecord>{}; // gone since the folder was listed
    case platform::FileRead::Outcome::NotRegular:
        return unreadable(notRegularFileReason());
    case platform::FileRead::Outcome::TooLarge:
        return unreadable(reasonFromErrno(EFBIG));
    case platform::FileRead::Outcome::Failed:
        return unreadable(file.reason);
    }
    auto rows = parseJournal(name, file.bytes, read);
    if (!rows)
        return core::Failure{rows.error()};
    std::vector<ReadRecord> wanted;
    for (const ReadRecord& record : rows->records)
        if (filter.matches(record))
            wanted.push_back(record);
    if (torn)
        torn->insert(torn->end(), rows->torn.begin(), rows->torn.end());
    return wanted;
}

core::Result<std::vector<ReadRecord>> readJournal(const QString& folder, const RecordFilter& filter,
                                                  std::vector<TornRow>* torn, const ColumnSet& kept) {
    std::vector<ReadRecord> wanted;
    for (const QString& name : journalFiles(folder)) {
        auto records = readJournalFile(folder, name, filter, torn, kept);
        if (!records)
            return core::Failure{records.error()};
        wanted.insert(wanted.end(), records->begin(), records->end());
    }
    return wanted;
}

} // namespace kalibr::journal
