#include "deviceoperations.h"

#include "core/captions.h"
#include "device/calibration_block.h"
#include "device/gsm_block.h"
#include "device/search.h"
#include "device/session.h"

#include <algorithm>

namespace kalibr::operations {

namespace {

// The device link's reports and results carry the caption "Внимание!".
Message attention(const QString& text, bool result = false) {
    return {text, core::attentionCaption(), Icon::None, result};
}

void addTexts(Outcome& outcome, const QStringList& texts) {
    for (const QString& text : texts)
        outcome.messages.push_back(attention(text));
}

// The failures of a group of checks, in order: each with its own caption, a text that is no number in
// the error box. Refused when there was any.
bool refuse(Outcome& outcome, const device::CheckFailures& failures) {
    for (const device::CheckFailure& failure : failures)
        outcome.messages.push_back(failure.fatal ? Message{failure.message, {}, Icon::Critical}
                                                 : Message{failure.message, failure.caption, Icon::None});
    if (!failures.empty())
        outcome.status = Status::Refused;
    return !failures.empty();
}

Outcome& stopped(Outcome& outcome, const platform::StopToken& stop) {
    outcome.status = Status::Stopped;
    outcome.stopSignal = stop.signal();
    return outcome;
}

void takeExchange(Outcome& outcome, const device::ExchangeResult& exchange) {
    outcome.exchangeKind = exchange.kind;
    outcome.portIndex = exchange.port.portIndex;
    outcome.devicePath = exchange.port.devicePath;
    outcome.sent = exchange.sent;
    outcome.reply = exchange.reply;
}

// The identity read's part of an outcome: the port, what it read, why it did not, and the status.
void takeIdentityRead(Outcome& outcome, const device::IdentityResult& read, device::AbsentPort absent,
                      const platform::StopToken& stop) {
    outcome.portIndex = read.port.portIndex;
    outcome.devicePath = read.port.devicePath;
    if (read.stopped) {
        stopped(outcome, stop);
        return;
    }
    // The record holds what the technician saw; a port the command line named is told by its name.
    addTexts(outcome, read.port.opened() ? journal::identityReportTexts(read)
                                         : QStringList{device::portOpenErrorMessage(read.port, absent)});
    if (read.identity) {
        outcome.identity = read.identity;
        outcome.skziListNumber = device::SkziListNumber(device::skziNumberText(*read.identity));
        outcome.status = Status::Done;
    } else {
        outcome.status = read.port.opened() ? Status::DeviceFailed : Status::NoTachograph;
    }
}

// What a search or an identity read made on the way to another operation adds to it.
void absorb(Outcome& outcome, Outcome&& step) {
    outcome.status = step.status;
    outcome.stopSignal = step.stopSignal;
    std::move(step.messages.begin(), step.messages.end(), std::back_inserter(outcome.messages));
    std::move(step.records.begin(), step.records.end(), std::back_inserter(outcome.records));
    outcome.portIndex = step.portIndex;
    outcome.devicePath = step.devicePath;
    outcome.identity = step.identity;
    outcome.foundPort = step.foundPort;
    outcome.skziListNumber = step.skziListNumber;
}

// The tachograph a device operation goes to: the port given, or the one a search finds. A face that
// knows no identity of its own (the command line) has it read before a write, and the write goes no
// further when it does not come whole. What was done on the way is in the outcome; the port when the
// operation may go on, with the identity its record carries.
std::optional<int> reachTachograph(Outcome& outcome, const Target& target, bool writes,
                                   const platform::StopToken& stop, const Events& events,
                                   journal::IdentitySeen& recordsIdentity) {
    const journal::IdentitySeen lastSearch = target.lastSearch.value_or(journal::IdentitySeen{});
    int port = 0;
    if (!target.port) {
        absorb(outcome, search({std::nullopt, lastSearch, target.absentPort}, stop, events));
        if (outcome.status != Status::Done && outcome.status != Status::NotKept)
            return std::nullopt;
        port = *outcome.foundPort;
    } else {
        port = *target.port;
        if (writes && !target.lastSearch) {
            absorb(outcome, readIdentity(port, target.absentPort, stop));
            if (outcome.status != Status::Done)
                return std::nullopt;
        }
    }
    if (stop.stopRequested()) {
        stopped(outcome, stop);
        return std::nullopt;
    }
    outcome.status = Status::Done;
    recordsIdentity = recordIdentity(outcome.identity, lastSearch);
    return port;
}

// The end of every write that reached its port: what the technician is told, and, when the tachograph
// took the write, the job kept under the record's time; then the record, which names that job.
void finishWrite(Outcome& outcome, const journal::Record& record, const device::ExchangeResult& result,
                 const job::Job& job, const WriteOptions& options, const platform::StopToken& stop) {
    takeExchange(outcome, result);
    const QStringList report = device::writeReportTexts(result, options.target.absentPort);
    for (qsizetype i = 0; i < report.size(); ++i)
        outcome.messages.push_back(attention(report[i], result.passed && i == report.size() - 1));
    outcome.status =
        !result.port.opened() ? Status::NoTachograph : (result.passed ? Status::Done : Status::DeviceFailed);
    keepWrite(outcome, record, result.passed ? &job : nullptr, options.fieldName, stop);
    settleKept(outcome);
}

// The request a calibration block goes out in, all its bytes.
QByteArray calibrationRequest(const device::TCalibrationBlock& block) {
    device::TBlockArea area{};
    std::copy(block.begin(), block.end(), area.begin());
    device::TFrameBuffer frame;
    device::BuildRequestFrame(frame, area, device::RequestKind::CalibrationWrite);
    return QByteArray(
        reinterpret_cast<const char*>(frame.data()),
        static_cast<qsizetype>(device::requestSpec(device::RequestKind::CalibrationWrite).bytesWritten));
}

// Neither the job nor the identity gives the SKZI list number: only that is said, since every other
// check has passed already.
Outcome& refuseWithoutListNumber(Outcome& outcome, const QString& why) {
    outcome.messages.push_back(attention(
        QStringLiteral("Номер СКЗИ в перечне неизвестен (%1): укажите его, --skzi-list-number N.").arg(why)));
    outcome.status = Status::Refused;
    return outcome;
}

} // namespace

Outcome search(const SearchOptions& options, const platform::StopToken& stop, const Events& events) {
    Outcome outcome;
    device::SearchResult found;
    if (options.port) {
        // Only the port given, probed as the search probes each one.
        device::ExchangeResult probe = device::probe(*options.port, stop);
        outcome.portIndex = probe.port.portIndex;
        outcome.devicePath = probe.port.devicePath;
        if (probe.stopped)
            return stopped(outcome, stop);
        if (!probe.port.opened()) {
            outcome.messages.push_back(
                attention(device::portOpenErrorMessage(probe.port, options.absentPort)));
            outcome.status = Status::NoTachograph;
            return outcome;
        }
        const bool answered = probe.passed;
        found.probes.push_back(std::move(probe));
        if (answered)
            found.foundIndex = *options.port;
    } else {
        device::SearchEvents scan;
        scan.stop = stop;
        scan.probing = events.probing;
        // A port that was there a moment ago and would not open for its probe: said, and the scan goes on.
        scan.portOpenFailed = [&outcome](const device::PortStatus& port) {
            outcome.messages.push_back(attention(device::portOpenErrorMessage(port)));
        };
        found = device::searchTachograph(scan);
        if (found.stopped)
            return stopped(outcome, stop);
    }
    if (!found.foundIndex) {
        outcome.messages.push_back(attention(device::deviceNotFoundMessage(found)));
        outcome.status = Status::NoTachograph;
        return outcome;
    }

    outcome.foundPort = found.foundIndex;
    outcome.messages.push_back(attention(device::deviceFoundText()));
    // The identity is read from the port found; the search is journalled with what that read gave.
    const device::IdentityResult read = device::readIdentity(*found.foundIndex, stop);
    // A port the search found is told as the window tells it; one the technician named, by its name.
    takeIdentityRead(outcome, read, options.port ? options.absentPort : device::AbsentPort::Unnamed, stop);
    keepRecord(outcome, journal::searchRecord(found, read, recordIdentity(read.identity, options.lastSearch)),
               stop);
    settleKept(outcome);
    return outcome;
}

Outcome readIdentity(int portIndex, device::AbsentPort absent, const platform::StopToken& stop) {
    Outcome outcome;
    takeIdentityRead(outcome, device::readIdentity(portIndex, stop), absent, stop);
    return outcome;
}

Outcome writeCalibration(const job::Job& snapshot, const WriteOptions& options,
                         const platform::StopToken& stop, const Events& events) {
    Outcome outcome;
    job::Job job = snapshot;
    // Until the identity gives the list number, the checks run with one that passes.
    if (options.listNumberFromIdentity)
        job.skziListNumber = QStringLiteral("0");
    if (refuse(outcome, job::calibrationWriteChecks(job, options.fieldName)))
        return outcome;
    device::CalibrationInputs inputs = job::calibrationInputs(job);
    if (options.dryRun) {
        if (options.listNumberFromIdentity)
            return refuseWithoutListNumber(outcome, QStringLiteral("при --dry-run тахограф не опрашивается"));
        outcome.exchangeKind = device::RequestKind::CalibrationWrite;
        outcome.sent = calibrationRequest(device::PackCalibrationBlock(inputs));
        return outcome;
    }

    journal::IdentitySeen identity;
    const std::optional<int> port = reachTachograph(outcome, options.target, true, stop, events, identity);
    if (!port)
        return outcome;
    if (options.listNumberFromIdentity) {
        const std::optional<QString> listNumber = device::SkziListNumber(identity.skziBlockNumber);
        if (!listNumber)
            return refuseWithoutListNumber(
                outcome, QStringLiteral("номер блока СКЗИ «%1» его не даёт").arg(identity.skziBlockNumber));
        job.skziListNumber = *listNumber;
        inputs = job::calibrationInputs(job);
    }

    const device::TCalibrationBlock block = device::PackCalibrationBlock(inputs);
    const device::ExchangeResult result = device::writeCalibration(*port, block, stop);
    if (result.stopped)
        return stopped(outcome, stop);
    finishWrite(outcome, journal::calibrationWriteRecord(block, inputs, result, identity), result, job,
                options, stop);
    return outcome;
}

Outcome writeGsm(const job::Job& job, const WriteOptions& options, const platform::StopToken& stop,
                 const Events& events) {
    Outcome outcome;
    if (refuse(outcome, job::gsmWriteChecks(job, options.fieldName)))
        return outcome;
    const device::GsmFields fields = job::gsmFields(job);
    // A connection string taken from a journal or from another station's job carries the mask where the
    // login and password were: the tachograph would take "***" as them and never get online.
    if (device::holdsMask(fields.connectionString) &&
        refuse(outcome, {{device::maskedConnectionStringMessage(), core::attentionCaption()}}))
        return outcome;

    journal::IdentitySeen identity;
    const std::optional<int> port = reachTachograph(outcome, options.target, true, stop, events, identity);
    if (!port)
        return outcome;
    const device::TGsmBlock block = device::PackGsmBlock(fields);
    const device::ExchangeResult result = device::writeGsm(*port, block, stop);
    if (result.stopped)
        return stopped(outcome, stop);
    finishWrite(outcome, journal::gsmWriteRecord(block, result, identity), result, job, options, stop);
    return outcome;
}

Outcome readGsm(const Target& target, const platform::StopToken& stop, const Events& events) {
    Outcome outcome;
    journal::IdentitySeen identity;
    const std::optional<int> port = reachTachograph(outcome, target, false, stop, events, identity);
    if (!port)
        return outcome;
    const device::GsmReadResult result = device::readGsm(*port, stop);
    if (result.stopped)
        return stopped(outcome, stop);
    takeExchange(outcome, result);
    if (!result.port.opened())
        outcome.messages.push_back(attention(device::portOpenErrorMessage(result.port, target.absentPort)));
    if (result.fields) {
        outcome.gsm = result.fields;
    } else {
        // No answer, or not the tachograph's: what the technician typed stays in the fields.
        outcome.messages.push_back(attention(device::exchangeFailedText()));
        outcome.status = result.port.opened() ? Status::DeviceFailed : Status::NoTachograph;
    }
    settleKept(outcome);
    return outcome;
}

} // namespace kalibr::operations
