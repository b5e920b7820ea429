#include "chain.h"

#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace kalibr::journal {

namespace {

// The stop is looked at every so many rows: some milliseconds of work.
constexpr std::size_t kRowsBetweenLooks = 4096;

// Why the row at `at` does not chain from `previous`, in words for the manager, from what the rows
// around it still show. `previousFile` is the file the previous row stands in, empty for none.
QString breakReason(const std::vector<ChainLink>& links, std::size_t at, const QByteArray& previous,
                    const QString& previousFile) {
    // The next row chains from the one before this: this one was put in between.
    if (at + 1 < links.size() && chainDigest(previous, links[at + 1].row) == links[at + 1].digest)
        return QStringLiteral("строка вставлена в журнал: следующая за ней строка продолжает цепочку от "
                              "строки перед ней");
    if (at == 0 && previousFile.isEmpty())
        return QStringLiteral("первая строка цепочки не начинается от её начального значения: удалены более "
                              "ранние записи или файлы журнала, либо строка изменена");
    if (at == 0)
        return QStringLiteral("первая строка файла не продолжает цепочку от последней строки файла «%1»: "
                              "файлы журнала переставлены или между ними удалён файл, удалены строки на "
                              "их стыке, либо строка изменена")
            .arg(previousFile);
    return QStringLiteral("строка изменена после записи, либо перед ней удалены строки");
}

} // namespace

QString chainColumnName() {
    return QStringLiteral("Хеш цепочки");
}

QStringList fileColumnNames() {
    return columnNames() << chainColumnName();
}

QByteArray chainDigest(QByteArrayView previous, QByteArrayView row) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previous);
    hash.addData(row);
    return hash.result().toHex();
}

bool isChainDigest(QByteArrayView field) {
    if (field.size() != kChainDigestLength)
        return false;
    for (const char c : field)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QByteArray chainedLine(QByteArrayView previous, const QByteArray& line, QByteArray* digest) {
    const QByteArrayView row = QByteArrayView(line).chopped(line.endsWith("\r\n") ? 2 : 0);
    const QByteArray made = chainDigest(previous, row);
    if (digest)
        *digest = made;
    return row.toByteArray() + ';' + made + "\r\n";
}

std::optional<QByteArray> lastChainDigest(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    const auto rows = chainRows(QString::fromLatin1(kFileName), bytes);
    if (!rows || !rows->chained)
        return QByteArray(kChainSeed); // no journal, or one written before the chain
    if (rows->links.empty())
        return std::nullopt;
    return rows->links.back().digest;
}

QString chainBreakText(const ChainBreak& chainBreak) {
    if (chainBreak.line <= 0)
        return QStringLiteral("Журнал «%1»: %2").arg(chainBreak.file, chainBreak.reason);
    return QStringLiteral("Журнал «%1», строка %2: цепочка прервана — %3.")
        .arg(chainBreak.file)
        .arg(chainBreak.line)
        .arg(chainBreak.reason);
}

ChainReport verifyJournalChain(const QString& programFolder, const platform::StopToken& stop) {
    ChainReport report;
    const auto broken = [&report](ChainBreak found) {
        report.whole = false;
        report.firstBreak = std::move(found);
        return report;
    };
    QByteArray previous(kChainSeed);
    QString previousFile; // where the previous row stands; empty while the chain starts from the seed
    for (const QString& name : journalFiles(programFolder)) {
        if (stop.stopRequested()) {
            report.whole = false;
            report.stopped = true;
            return report;
        }
        const QString path = QDir(programFolder).filePath(name);
        const auto unreadable = [&](const QString& why) {
            report.whole = false;
            report.failure = QStringLiteral("Не удалось открыть файл журнала «%1»: %2.")
                                 .arg(QDir::toNativeSeparators(path), why);
            return report;
        };
        // Refused as the reader refuses it: a folder or a FIFO under a journal's name is never opened.
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return unreadable(reasonFromErrno(EISDIR));
        const platform::FileRead file = platform::readRegularFile(path, kReadLimit);
        switch (file.outcome) {
        case platform::FileRead::Outcome::Read:
            break;
        case platform::FileRead::Outcome::Missing:
            continue; // moved aside since the folder was listed
        case platform::FileRead::Outcome::NotRegular:
            return unreadable(notRegularFileReason());
        case platform::FileRead::Outcome::TooLarge:
            return unreadable(reasonFromErrno(EFBIG));
        case platform::FileRead::Outcome::Failed:
            return unreadable(file.reason);
        }
        const auto rows = chainRows(name, file.bytes);
        if (!rows) {
            report.whole = false;
            report.failure = rows.error();
            return report;
        }
        for (const TornRow& torn : rows->torn)
            report.tornRows << tornRowWarning(torn);
        if (!rows->chained) {
            // Rows written before the chain: the chain starts again from the seed after them.
            report.rowsWithoutDigest += rows->rowsWithoutDigest;
            previous = QByteArray(kChainSeed);
            previousFile.clear();
            continue;
        }
        const std::vector<ChainLink>& links = rows->links;
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (i % kRowsBetweenLooks == kRowsBetweenLooks - 1 && stop.stopRequested()) {
                report.whole = false;
                report.stopped = true;
                return report;
            }
            if (chainDigest(previous, links[i].row) != links[i].digest)
                return broken({name, links[i].line, breakReason(links, i, previous, previousFile),
                               links[i].recordedAt});
            previous = links[i].digest;
            ++report.rowsChecked;
        }
        if (!links.empty())
            previousFile = name;
    }
    return report;
}

} // namespace kalibr::journal
