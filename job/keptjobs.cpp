#include "keptjobs.h"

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
    QString number = job[Vrn].isEmpty() ? job[Vin] : job[Vrn];
    for (QChar& c : number) {
        if (c < u' ' || c == QChar(0x7F) || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    // A surrogate pair is never cut in two.
    qsizetype length = std::min<qsizetype>(number.size(), 64);
    if (length > 0 && length < number.size() && number[length - 1].isHighSurrogate())
        --length;
    number.truncate(length);
    const QString stamp = time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return number.isEmpty() ? stamp : stamp + u'_' + number;
}

core::Result<QString> keepJob(const QString& programFolder, const Job& job, const QDateTime& time,
                              const std::function<QString(int line)>& fieldName) {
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
