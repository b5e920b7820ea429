#pragma once
// The operator presets of sComboBox3 and the default server of "По умолчанию" of the GSM tab. They
// hold the operators' published logins and passwords, so they live in a data file shipped beside
// the program (gsm_presets.json in the program's folder) and are read at start, not kept in code.

#include "core/result.h"

#include <QString>

#include <optional>
#include <vector>

namespace kalibr::device {

struct GsmOperatorPreset {
    QString name;        // the entry of sComboBox3 it belongs to, e.g. "МТС"
    QString accessPoint; // access point name
    QString login;
    QString password;

    // The text put into Edit_operator: the three texts each in double quotes, commas between them,
    // no spaces around the commas: "internet.mts.ru","mts","mts".
    QString connectionString() const;
};

struct GsmPresets {
    QString defaultServerAddress;
    QString defaultServerPort;
    std::vector<GsmOperatorPreset> operators;

    // The preset of the list entry with this text, or nullptr.
    const GsmOperatorPreset* find(const QString& name) const;
};

// The presets when the file was read and is well formed, otherwise a message for the technician
// naming the file.
using GsmPresetsLoad = core::Result<GsmPresets>;

// The file's name in the program's folder.
QString gsmPresetsFileName();

// Reads and checks the data file. Never throws: a missing, unreadable or malformed file gives its
// failure instead.
GsmPresetsLoad loadGsmPresets(const QString& path);

} // namespace kalibr::device
