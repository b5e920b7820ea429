// Both faces through the same workflows against the simulated tachograph in each of its modes: the
// window (its buttons, in this process) and orlix-kalibr (the real program, in a process of its own)
// run one operations layer, so they must send the same frames, journal the same rows, keep the same
// jobs and tell the technician the same things, in the same order.
#include "clisupport.h"
#include "device/frames.h"
#include "job/keptjobs.h"
#include "journal/record.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kalibr::test {
namespace {

constexpr int kCom = 3;

// What a face did, as the tachograph, the journal, jobs/ and the technician saw it.
struct FaceRun {
    QStringList frames;            // each request the simulator received: its command and bytes
    std::vector<QStringList> rows; // the journal's rows without their times and record id, oldest first
    QList<QByteArray> keptJobs;    // the jobs kept, oldest first
    QStringList messages;          // what the technician was told, in order
};

std::vector<QStringList> rowsWithoutTimeAndId(const QString& folder) {
    const auto records = journal::readJournal(folder);
    EXPECT_TRUE(records) << qPrintable(records.error());
    std::vector<QStringList> rows;
    if (records) {
        for (const journal::ReadRecord& record : *records) {
            // Each record's id is its own; every other column is the same from both faces.
            QStringList values = record.values;
            // The kept job's name starts with the record's time ("2026-12-15_22-55-47_"): its rest is
            // compared.
            QString& keptJob = values[journal::KeptJobColumn];
            keptJob = keptJob.mid(20);
            EXPECT_FALSE(values.value(journal::RecordIdColumn).isEmpty());
            values.removeAt(journal::RecordIdColumn);
            rows.push_back(values.mid(1));
        }
    }
    return rows;
}

QList<QByteArray> keptJobsOf(const QString& folder) {
    QList<QByteArray> jobs;
    const QDir kept(job::jobsFolder(folder));
    for (const QString& name : kept.entryList(QDir::Files, QDir::Name))
        jobs << readFile(kept.filePath(name));
    return jobs;
}

QStringList framesOf(const TachographSim* sim) {
    QStringList frames;
    if (sim)
        for (const SimRequest& request : sim->requests())
            frames << request.command + u' ' + QString::fromLatin1(request.bytes.toHex());
    return frames;
}

struct Workflow {
    const char* name;
    const char* button;    // the window's button, pressed after a search that read the tachograph
    QStringList arguments; // the command line's command; JOB stands for the job file
};

// One mode of the simulator; an empty list: no tachograph at all.
struct Mode {
    const char* name;
    QStringList simulator;
};

// What the technician is told of a search in each mode, and whether it read the tachograph.
QStringList searchMessages(const Mode& mode, bool* read) {
    const QString name = QString::fromLatin1(mode.name);
    *read = name == u"normal" || name == u"refuse";
    if (*read)
        return {device::deviceFoundText()};
    if (name == u"probe-only" || name == u"truncated" || name.startsWith(u"identity-"))
        return {device::deviceFoundText(), device::identityUnreadText()};
    return {device::deviceNotFoundText()};
}

class BothFaces : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        jobFile = work.filePath(QStringLiteral("job.txt"));
        writeFile(jobFile, settings::encode(sampleJob()));
    }

    // The window: the job opened, "Найти", and, when the search found the tachograph and read it, the
    // workflow's button.
    FaceRun throughTheWindow(const Workflow& workflow, const Mode& mode) {
        QTemporaryDir folder;
        const QString previous = platform::programFolderOverride();
        platform::setProgramFolderOverride(folder.path());
        std::optional<TachographSim> sim;
        if (!mode.simulator.isEmpty())
            sim.emplace(ports, kCom, mode.simulator);
        FaceRun run;
        {
            FormFixture f;
            FileDialogAnswers dialogs;
            dialogs.answers.push_back(jobFile);
            f.form->Open_File_Button->click();
            f.form->Search_Button->click();
            f.waitForOperation();
            if (f.messages.texts() == QStringList{device::deviceFoundText()}) {
                f.find<QPushButton>(workflow.button)->click();
                f.waitForOperation();
            }
            run.messages = f.messages.texts();
        }
        run.frames = framesOf(sim ? &*sim : nullptr);
        run.rows = rowsWithoutTimeAndId(folder.path());
        run.keptJobs = keptJobsOf(folder.path());
        platform::setProgramFolderOverride(previous);
        return run;
    }

    // The command line: the workflow's command, which searches COM1 to COM42 itself.
    FaceRun throughTheCommandLine(const Workflow& workflow, const Mode& mode) {
        CliFolder cli;
        std::optional<TachographSim> sim;
        if (!mode.simulator.isEmpty())
            sim.emplace(ports, kCom, mode.simulator);
        QStringList arguments = workflow.arguments;
        arguments.replaceInStrings(QStringLiteral("JOB"), jobFile);
        const CliRun result = cli.run(arguments + QStringList{QStringLiteral("--json")});
        FaceRun run;
        for (const QJsonValue& message : result.json()[QStringLiteral("messages")].toArray())
            run.messages << message.toString();
        run.frames = framesOf(sim ? &*sim : nullptr);
        run.rows = rowsWithoutTimeAndId(cli.folder());
        run.keptJobs = keptJobsOf(cli.folder());
        return run;
    }

    void compareFaces(const Workflow& workflow, const std::function<QStringList(const Mode&)>& expected) {
        const Mode modes[] = {
            {"normal", {"--mode", "normal"}},
            {"refuse", {"--mode", "refuse"}},
            {"silent", {"--mode", "silent"}},
            {"garbage", {"--mode", "garbage"}},
            {"probe-only", {"--mode", "probe-only"}},
            {"late", {"--mode", "late"}},
            {"truncated", {"--mode", "truncated"}},
            {"identity-cut", {"--mode", "identity-cut"}},
            {"identity-babble", {"--mode", "identity-babble"}},
            {"echo", {"--mode", "echo"}},
            {"no tachograph", {}},
        };
        for (const Mode& mode : modes) {
            SCOPED_TRACE(mode.name);
            const FaceRun window = throughTheWindow(workflow, mode);
            const FaceRun commandLine = throughTheCommandLine(workflow, mode);
            EXPECT_EQ(window.messages, expected(mode));
            EXPECT_EQ(commandLine.messages, window.messages);
            EXPECT_EQ(commandLine.frames, window.frames);
            EXPECT_EQ(commandLine.rows, window.rows);
            EXPECT_EQ(commandLine.keptJobs, window.keptJobs);
        }
    }

    QTemporaryDir work;
    QString jobFile;
    PortsFolder ports;
};

// What the technician is told of a search and a write after it.
QStringList writeMessages(const Mode& mode) {
    bool read = false;
    QStringList messages = searchMessages(mode, &read);
    if (read)
        messages << (QByteArray(mode.name) == "normal" ? device::writeAcceptedText()
                                                       : device::exchangeFailedText());
    return messages;
}

TEST_F(BothFaces, CalibrationWrite) {
    compareFaces({"calibration write",
                  "Write_Kalibr_Button",
                  {QStringLiteral("write-calibration"), QStringLiteral("JOB")}},
                 writeMessages);
}

TEST_F(BothFaces, GsmWrite) {
    compareFaces({"GSM write", "Write_GSM_Button", {QStringLiteral("write-gsm"), QStringLiteral("JOB")}},
                 writeMessages);
}

TEST_F(BothFaces, GsmRead) {
    compareFaces({"GSM read", "Read_GSM_Button", {QStringLiteral("read-gsm")}}, [](const Mode& mode) {
        bool read = false;
        return searchMessages(mode, &read); // a read that came says nothing
    });
}

} // namespace
} // namespace kalibr::test
