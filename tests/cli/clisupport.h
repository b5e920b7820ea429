#pragma once
// What the tests of the command line share: orlix-kalibr run as a technician or a script runs it, the
// real built program in a process of its own, with no DISPLAY and no WAYLAND_DISPLAY, in a program folder
// of its own (a temporary folder holding the program, its plugin and the shipped files, as build/bin
// does); a sound job; the journal it kept; the simulator's requests.
#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/programfolder.h"
#include "settings/settings_file.h"
#include "support/samplejob.h"
#include "support/tachographsim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace kalibr::test {

inline QStringList jobWith(std::initializer_list<std::pair<int, QString>> changes) {
    QStringList values = sampleJob();
    for (const auto& [line, text] : changes)
        values[line] = text;
    return values;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;

    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// A program folder of orlix-kalibr's own: the program and its plugin linked in, the shipped files
// copied, so that its journal and files land here and nowhere else.
class CliFolder {
public:
    CliFolder() {
        bin_ = dir_.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin_);
        QDir().mkpath(tmp());
        platform::copyShippedFiles(bin_);
        place(QStringLiteral(KALIBR_CLI));
        place(QStringLiteral(KALIBR_BIN_DIR "/libkalibr-word-server.so"));
    }

    QString folder() const { return bin_; }
    QString tmp() const { return dir_.filePath(QStringLiteral("tmp")); }
    // The cache folder, where it keeps the office profile of its certificates.
    QString cache() const { return dir_.filePath(QStringLiteral("cache")); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    // A job file in the test's folder, as the settings file's encoder writes it.
    QString job(const QStringList& values, const QString& name = QStringLiteral("job.txt")) const {
        const QString path = file(name);
        writeFile(path, settings::encode(values));
        return path;
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments) const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Its temporary files, and its cache (the office's kept profile), in folders the test can look into.
        env.insert(QStringLiteral("TMPDIR"), tmp());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache());
        // In the sanitizer build, LeakSanitizer's check at the program's end stops every thread, and the
        // office bridge's threads, still ending after the office has gone, can crash its tracer ("Tracer
        // caught signal 11", exit 1): a fault of the check, seen now and then, not of the program. The
        // certificate's runs go without the leak check; ASan's other checks stay.
        if (arguments.contains(QStringLiteral("certificate"))) {
            const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("detect_leaks=0"));
        }
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(dir_.path());
        process->start(bin_ + QStringLiteral("/orlix-kalibr"), arguments);
        EXPECT_TRUE(process->waitForStarted()) << qPrintable(process->errorString());
        return process;
    }

    static CliRun finish(QProcess& process, int timeoutMs = 180000) {
        EXPECT_TRUE(process.waitForFinished(timeoutMs)) << "orlix-kalibr did not end";
        CliRun run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    CliRun run(const QStringList& arguments, int timeoutMs = 180000) const {
        auto process = start(arguments);
        return finish(*process, timeoutMs);
    }

    std::vector<journal::ReadRecord> journal() const {
        const auto records = journal::readJournal(bin_);
        EXPECT_TRUE(records) << qPrintable(records.error());
        return records ? *records : std::vector<journal::ReadRecord>{};
    }

private:
    void place(const QString& source) {
        const QString target = bin_ + u'/' + QFileInfo(source).fileName();
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(source, target)) << qPrintable(source);
        }
    }

    QTemporaryDir dir_;
    QString bin_;
};

inline QString column(const journal::ReadRecord& record, int index) {
    return record.values.value(index);
}
inline constexpr int kOperationColumn = 1, kPortColumn = 2, kVinColumn = 6, kResultColumn = 25;

inline std::vector<journal::ReadRecord> ofOperation(const std::vector<journal::ReadRecord>& records,
                                                    journal::Operation op) {
    std::vector<journal::ReadRecord> wanted;
    for (const auto& r : records)
        if (column(r, kOperationColumn) == journal::operationName(op))
            wanted.push_back(r);
    return wanted;
}

inline QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

// Waits until the simulator has received a request of that kind; false after the time-out.
inline bool waitForRequest(const TachographSim& sim, const QString& command, int timeoutMs = 60000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (!sim.requests(command).empty())
            return true;
        QThread::msleep(5);
    }
    return false;
}

// Every request the simulator received is a whole frame of a known kind: nothing was cut off.
inline void expectWholeFrames(const TachographSim& sim) {
    for (const SimRequest& request : sim.requests()) {
        SCOPED_TRACE(request.command.toStdString());
        EXPECT_TRUE(request.command == u"probe" || request.command == u"identity" ||
                    request.command == u"write" || request.command == u"gsm_read" ||
                    request.command == u"gsm_write");
    }
}

} // namespace kalibr::test
