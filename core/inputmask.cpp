#include "inputmask.h"

namespace kalibr::core {

namespace {

bool isSeparator(QChar maskChar) {
    return maskChar != u'9' && maskChar != u'0';
}

// May this character stand at a position of this kind? A digit position takes any character the
// Unicode tables call a number; one that is only permitted also takes the blank.
bool fits(QChar c, QChar maskChar, QChar blank) {
    if (maskChar == u'9')
        return c.isNumber();
    if (maskChar == u'0')
        return c.isNumber() || c == blank;
    return false;
}

// The empty edit: the blank at every input position, the separators in place.
QString cleared(const InputMask& m) {
    QString s = m.mask;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!isSeparator(m.mask[i]))
            s[i] = m.blank;
    }
    return s;
}

// The first position from `from` on that is this separator, or -1.
qsizetype findSeparator(const QString& mask, qsizetype from, QChar c) {
    for (qsizetype i = from; i < mask.size(); ++i) {
        if (isSeparator(mask[i]) && mask[i] == c)
            return i;
    }
    return -1;
}

// The first input position from `from` on that takes this character, or -1.
qsizetype findInput(const InputMask& m, qsizetype from, QChar c) {
    for (qsizetype i = from; i < m.mask.size(); ++i) {
        if (!isSeparator(m.mask[i]) && fits(c, m.mask[i], m.blank))
            return i;
    }
    return -1;
}

} // namespace

QString fitToInputMask(const InputMask& m, const QString& text) {
    const QString fill = cleared(m);
    const qsizetype length = m.mask.size();
    QString s;
    qsizetype i = 0;
    qsizetype t = 0;
    // Each character of the text either takes the next position, skips ahead to the separator it
    // equals (the positions passed stay empty), or skips ahead to the next position that takes it;
    // a character that fits nowhere further on is dropped.
    while (i < length && t < text.size()) {
        const QChar c = text[t];
        if (isSeparator(m.mask[i])) {
            s += m.mask[i];
            if (c == m.mask[i])
                ++t;
            ++i;
            continue;
        }
        if (fits(c, m.mask[i], m.blank)) {
            s += c;
            ++i;
        } else if (const qsizetype n = findSeparator(m.mask, i, c); n != -1) {
            if (text.size() != 1 || i == 0 || !isSeparator(m.mask[i - 1]) || m.mask[i - 1] != c) {
                s += QStringView(fill).mid(i, n - i + 1);
                i = n + 1;
            }
        } else if (const qsizetype k = findInput(m, i, c); k != -1) {
            s += QStringView(fill).mid(i, k - i);
            s += c;
            i = k + 1;
        }
        ++t;
    }
    s += QStringView(fill).mid(s.size());
    return s;
}

QString maskedValueAfterSet(const InputMask& m, const QString& value) {
    QString shown = value;
    if (m.blank != u' ')
        shown.replace(u' ', m.blank);
    shown = fitToInputMask(m, shown);
    if (m.blank != u' ')
        shown.replace(m.blank, u' ');
    return shown;
}

} // namespace kalibr::core
