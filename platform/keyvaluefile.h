#pragma once
// The program's small configuration files: UTF-8 text, one "key=value" a line, "#" starting a comment
// line. A value runs to the end of its line, spaces kept; a file that is not there holds no values.

#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace kalibr::platform {

using KeyValues = QMap<QString, QString>;

// The values of the file; a missing file gives none. A file that cannot be read (no rights, not a
// regular file, larger than 64 KiB) is a failure naming it and why.
core::Result<KeyValues> readKeyValueFile(const QString& path);

// A key a setting file may hold, and the longest value it takes (in characters).
struct KeyRule {
    const char* key;
    int maxLength;
};

// The values of a setting file that the program uses as it stands (records.conf, station.conf), read
// as strictly as workshop.json: text that is not UTF-8, a control character in a line (a NUL among
// them: it would cut the value where C stops reading), a line that is no "key=value", a key not among
// `rules`, a key given twice or a value longer than its rule are each named, by line, and the file is
// refused whole: none of its values is used until it is mended. A missing file holds no values.
core::Result<KeyValues> readSettingFile(const QString& path, std::initializer_list<KeyRule> rules);

// The file's text: the comment (each of its lines behind "# "), then the pairs in their order. A value
// must not hold a line break; the caller refuses such a value before it gets here.
QByteArray keyValueText(const QString& comment, const QList<QPair<QString, QString>>& pairs);

} // namespace kalibr::platform
