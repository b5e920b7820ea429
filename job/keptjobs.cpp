#include "keptjobs.h"

#include "core/fieldtext.h"
#include "platform/files.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace kalibr::job {

namespace {

QString notKept(const QString& reason) {
    return QStringLiteral("Задание не сохранено в папке заданий: %1").arg(reason);
}

} // namespace

QString jobsFolder(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("jobs"));
}

QString keptJobBaseName(const QDateTime& time, const Job& job) {
    const QString number = core::vehicleFileName(job[Vrn].isEmpty() ? job[Vin] : job[Vrn]);
    const QString stamp = time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return number.isEmpty() ? stamp : stamp + u'_' + number;
}

core::Result<QString> keepJob(const QString& programFolder, const Job& job, const QDateTime& time,
                              const FieldName& fieldName) {
    // The writes' checks refuse a control character before anything is sent; a job that comes here with
    // one anyway is not kept, since the program's own reader would refuse it.
    if (const device::CheckFailures control = controlCharacterChecks(job, fieldName); !control.empty())
        return core::Failure{notKept(control.front().message)};
    const QStringList values = job.values();
    for (int line = 0; line < settings::kLineCount; ++line) {
        if (const auto problem = settings::unsavableValueMessage(fieldName(line), values[line]))
            return core::Failure{notKept(*problem)};
    }
    // A kept job holds the GSM login and password in the clear: jobs/ is made for its owner alone, and
    // so is each job in it. A jobs/ that is already there keeps the mode it was given.
    const QString folder = jobsFolder(programFolder);
    const bool made =
        QDir().mkpath(programFolder) &&
        (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || QFileInfo(folder).isDir());
    if (!made)
        return core::Failure{
            notKept(QStringLiteral("не удалось создать папку «%1».").arg(QDir::toNativeSeparators(folder)))};
    auto written = platform::writeNewFile(folder, keptJobBaseName(time, job), QStringLiteral(".txt"),
                                          settings::encode(values), platform::NewFileAccess::OwnerOnly);
    if (!written)
        return core::Failure{notKept(written.error())};
    return *written;
}

} // namespace kalibr::job
