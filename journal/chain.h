#pragma once
// The journal's chain: every row written carries, in a last column of its own, a digest that ties it to
// the row before it, so that a row changed, put in or taken out by hand, or a journal file moved out of
// its place, is found.
//
// A row's digest is the SHA-256 of the previous row's digest (its 64 lowercase hexadecimal digits as
// ASCII) followed by the row's own bytes exactly as they stand in the file, from its first byte up to and
// without the ";" before the digest (so without the digest and the line's CR LF), written as 64 lowercase
// hexadecimal digits. The previous row is the last whole row before it: in the same file, or, for a
// file's first row, in the files before it (oldest first, as journalFiles() lists them); rows cut short
// by a crash are no part of the chain. The first row ever, and the first row after a file whose rows have
// no digest (one written before the chain), chain from kChainSeed.
//
// The chain is not a signature: someone who knows this rule can write a whole new chain. It shows what
// was changed by hand, by a spreadsheet or by a copy gone wrong, and what was taken out or put in since.

#include "platform/stop.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace kalibr::journal {

// What the first row of the chain chains from: 64 zeros.
inline constexpr char kChainSeed[] = "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr int kChainDigestLength = 64;

// The caption of the chain's column in a journal file's header.
QString chainColumnName();

// The header of a journal file: the record's columns (columnNames()), then the chain's.
QStringList fileColumnNames();

// The digest of a row that follows `previous`: SHA-256 of previous, then row, in lowercase hex.
QByteArray chainDigest(QByteArrayView previous, QByteArrayView row);

// Whether the field is a digest as the writer writes it: 64 lowercase hexadecimal digits.
bool isChainDigest(QByteArrayView field);

// A CSV line as csvLine() makes it (ending in CR LF) with its digest after `previous` put in as the last
// field: "row;digest\r\n". The new digest goes to *digest when given.
QByteArray chainedLine(QByteArrayView previous, const QByteArray& line, QByteArray* digest = nullptr);

// Where the chain breaks first: the file (without the folder) and the line the row starts on, counted
// as the torn-row warning counts them (from 1, the header line 1, line breaks inside fields counted), and
// why, in Russian. A file that cannot be read is a break at its line 0.
struct ChainBreak {
    QString file;
    qint64 line = 0;
    QString reason;
    QString recordedAt; // the row's "Дата и время" as it stands, empty when it has none
};

struct ChainReport {
    bool whole = true;                    // no break found in what was checked
    std::optional<ChainBreak> firstBreak; // the first break, oldest first
    qint64 rowsChecked = 0;               // whole rows with a digest that were checked
    qint64 rowsWithoutDigest = 0;         // whole rows written before the chain: read, nothing to check
    QStringList tornRows;                 // tornRowWarning() of each row cut short, as the reader says it
    bool stopped = false;                 // the stop came before every file was checked (whole is false)
    QString failure; // a journal file that could not be read, and why, in Russian (whole is false)
};

// Checks the chain over every journal file of the folder, oldest first, up to the first break. Rows cut
// short by a crash are named in tornRows and are no break. The stop is looked at between files and every
// few thousand rows.
ChainReport verifyJournalChain(const QString& programFolder, const platform::StopToken& stop = {});

// "Журнал «journal.csv», строка 7: цепочка прервана — …": the break in one sentence.
QString chainBreakText(const ChainBreak& chainBreak);

// The digest the next row of a journal file chains from: the digest of the file's last whole row, the
// seed when the file has rows without digests (written before the chain), or nullopt when it has no
// whole row (empty, or only a header or torn rows), so that the files before it are asked. `bytes` are
// the file's whole contents.
std::optional<QByteArray> lastChainDigest(const QByteArray& bytes);

} // namespace kalibr::journal
