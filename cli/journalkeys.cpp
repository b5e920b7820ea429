/*
 * Maps the journal header's column titles to fixed ASCII JSON keys through a table of thirty
 * title-key pairs. A title not in the table gets a positional key instead, so the JSON never
 * carries the header's own Cyrillic titles.
 */
#include "journalkeys.h"

#include <array>
#include <utility>

namespace kalibr::cli {

namespace {

// One line a column: its title in the journal's header, its key. The manual page lists the keys.
constexpr std::array<std::pair<const char16_t*, const char*>, 30> kKeys{{
    {u"Дата и время", "recorded_at"},
    {u"Операция", "operation"},
    {u"COM-порт", "port"},
    {u"Устройство", "device"},
    {u"Номер тахографа", "tachograph_number"},
    {u"Номер блока СКЗИ", "skzi_block_number"},
    {u"VIN", "vin"},
    {u"Госномер", "vrn"},
    {u"Страна", "country"},
    {u"W", "w"},
    {u"K", "k"},
    {u"L", "l"},
    {u"Размер шин", "tyre_size"},
    {u"Скорость", "authorised_speed"},
    {u"Одометр", "odometer"},
    {u"Следующая калибровка", "next_calibration"},
    {u"Сдвиг времени", "time_offset"},
    {u"Номер мастерской", "workshop_number"},
    {u"Номер СКЗИ в перечне", "skzi_list_number"},
    {u"IP адрес", "server_address"},
    {u"Порт сервера", "server_port"},
    {u"Строка подключения", "connection_string"},
    {u"Интервал передачи", "transfer_interval_s"},
    {u"Интервал хранения", "storage_interval_s"},
    {u"Найденный порт", "found_port"},
    {u"Результат", "result"},
    {u"Идентификатор записи", "record_id"},
    {u"Станция", "station"},
    {u"Пользователь", "user"},
    {u"Сохранённое задание", "kept_job"},
}};

} // namespace

// A linear search of the table by exact title match. Spacing or case that differs from the
// header's text falls through to the positional key.
QString journalKey(const QString& columnTitle, qsizetype columnIndex) {
    for (const auto& [title, key] : kKeys)
        if (columnTitle == QStringView(title))
            return QString::fromLatin1(key);
    // columnIndex counts from 0 and the key counts from 1. An unknown column at index 30 becomes
    // "column_31".
    return QStringLiteral("column_%1").arg(columnIndex + 1);
}

} // namespace kalibr::cli
