#pragma once
// Every job the tachograph accepted, kept: after each accepted write the whole job goes into the
// program folder's jobs/, as the settings file "Сохранить" would write at that moment, under the
// time of the write and the vehicle's number. A vehicle that returns, or a customer who lost the
// certificate, is one "Открыть" away. A kept job is never replaced.

#include "core/result.h"
#include "job/job.h"

#include <QDateTime>
#include <QString>

namespace kalibr::job {

// programFolder/jobs
QString jobsFolder(const QString& programFolder);

// "2026-12-15_09-30-05_А123ВС77": the time, then the VRN, or the VIN when the VRN is empty (neither:
// the time alone), made a file name as the sticker's picture is named (core::vehicleFileName).
QString keptJobBaseName(const QDateTime& time, const Job& job);

// Writes the job into jobs/ (made when missing, for its owner only) as "<keptJobBaseName>.txt", or "-2",
// "-3"… when that name is taken; whole or not at all, readable by its owner only, also on a file system
// without hard links (a FAT stick). `fieldName` names a line's field in the message about a value the
// file cannot hold. Gives the path written, or the warning the technician is shown: "Задание не
// сохранено в папке заданий: …".
core::Result<QString> keepJob(const QString& programFolder, const Job& job, const QDateTime& time,
                              const FieldName& fieldName);

} // namespace kalibr::job
