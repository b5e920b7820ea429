#pragma once
// The table kalibr_record against the journal: which column of the table holds which column of the
// journal, so that a record goes in and comes back out in the journal's own order.

#include "journal/record.h"

#include <array>

namespace kalibr::records {

// The table's column of each journal column, in the journal's order; the time is recorded_at.
inline constexpr std::array<const char*, journal::ColumnCount> kJournalColumns = {
    "recorded_at",
    "operation",
    "port",
    "device",
    "tachograph_number",
    "skzi_block_number",
    "vin",
    "vrn",
    "country",
    "w",
    "k",
    "l",
    "tyre_size",
    "speed",
    "odometer",
    "next_calibration",
    "time_shift",
    "workshop_number",
    "skzi_list_number",
    "gsm_ip",
    "gsm_port",
    "gsm_connection_string",
    "gsm_transfer_interval",
    "gsm_storage_interval",
    "found_port",
    "result",
    "record_id",
    "station",
    "user_login",
    "job_file",
};

} // namespace kalibr::records
