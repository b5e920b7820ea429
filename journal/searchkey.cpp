/*
 * Reduces a typed number to a key with no white space, in capitals, and with Cyrillic look-alike
 * capitals turned into Latin ones, then matches values against a query by key. Each match function
 * makes the query's key once and compares it with the value's key by equality, by prefix or by
 * substring. An empty key matches every value.
 */
#include "searchkey.h"

namespace kalibr::journal {

namespace {

// The capital Cyrillic letters that share their look with a Latin capital, and that Latin capital.
char16_t latinLookAlike(char16_t c) {
    switch (c) {
    case u'А':
        return u'A';
    case u'В':
        return u'B';
    case u'Е':
        return u'E';
    case u'К':
        return u'K';
    case u'М':
        return u'M';
    case u'Н':
        return u'H';
    case u'О':
        return u'O';
    case u'Р':
        return u'P';
    case u'С':
        return u'C';
    case u'Т':
        return u'T';
    case u'У':
        return u'Y';
    case u'Х':
        return u'X';
    default:
        return c;
    }
}

} // namespace

QString searchKey(QStringView text) {
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        // Upper-casing comes first because the look-alike table holds only capitals: 'а' becomes
        // 'А', and that becomes 'A'.
        key += QChar(latinLookAlike(c.toUpper().unicode()));
    }
    return key;
}

bool sameNumber(QStringView value, QStringView query) {
    const QString wanted = searchKey(query);
    return wanted.isEmpty() || searchKey(value) == wanted;
}

bool numberStartsWith(QStringView value, QStringView query) {
    const QString wanted = searchKey(query);
    return wanted.isEmpty() || searchKey(value).startsWith(wanted);
}

bool numberContains(QStringView value, QStringView query) {
    const QString wanted = searchKey(query);
    return wanted.isEmpty() || searchKey(value).contains(wanted);
}

} // namespace kalibr::journal
