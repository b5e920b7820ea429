#pragma once
// The commands of orlix-kalibr, one file each.

#include "cli/command.h"

#include <memory>

namespace kalibr::cli {

std::unique_ptr<Command> makeSearchCommand();
std::unique_ptr<Command> makeWriteCalibrationCommand();
std::unique_ptr<Command> makeReadGsmCommand();
std::unique_ptr<Command> makeWriteGsmCommand();
std::unique_ptr<Command> makeStickerCommand();
std::unique_ptr<Command> makeCertificateCommand();
std::unique_ptr<Command> makeJournalCommand();
std::unique_ptr<Command> makeDueCommand();
std::unique_ptr<Command> makeLettersCommand();
std::unique_ptr<Command> makeRecordsCommand();
std::unique_ptr<Command> makeAuditCommand();
std::unique_ptr<Command> makePortsCommand();

// The keys both writes add to the JSON object: the port, the result the technician was told, the frame.
void showWrite(Output& out, const operations::Outcome& outcome);

} // namespace kalibr::cli
