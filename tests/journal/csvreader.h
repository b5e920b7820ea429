#pragma once
// Reads a journal file back the way a spreadsheet does: rows of fields, quoted fields may hold the
// separator, doubled quotes and line breaks. Anything a spreadsheet would take differently (a quote in
// the middle of an unquoted field, a lone CR, text after a closing quote) makes it fail.

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <vector>

namespace kalibr::test {

struct CsvFile {
    bool hasMark = false;
    std::vector<QStringList> rows;
};

inline std::optional<CsvFile> readCsv(const QByteArray& bytes) {
    CsvFile file;
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        file.hasMark = true;
        i = 3;
    }
    const QString text = QString::fromUtf8(bytes.mid(i));
    QStringList row;
    QString field;
    qsizetype p = 0;
    while (p < text.size()) {
        if (text[p] == u'"') {
            for (++p;; ++p) {
                if (p >= text.size())
                    return std::nullopt; // unterminated quote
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
            if (p < text.size() && text[p] != u';' && text[p] != u'\r')
                return std::nullopt;
        }
        while (p < text.size() && text[p] != u';' && text[p] != u'\r') {
            if (text[p] == u'"' || text[p] == u'\n')
                return std::nullopt;
            field += text[p++];
        }
        if (p >= text.size())
            return std::nullopt; // the last line has no CR LF
        row << field;
        field.clear();
        if (text[p] == u';') {
            ++p;
            continue;
        }
        if (p + 1 >= text.size() || text[p + 1] != u'\n')
            return std::nullopt;
        p += 2;
        file.rows.push_back(row);
        row.clear();
    }
    return file;
}

} // namespace kalibr::test
