#pragma once
// The main window and, at the same time, the data model: every value the technician types in or the
// tachograph reports lives in one of these controls, and every command reads and writes them by
// name. The members carry the controls' names, which are also their objectNames.

#include "device/gsm_presets.h"
#include "job/job.h"
#include "journal/operations.h"
#include "operations/deviceoperations.h"
#include "platform/stop.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kalibr::sticker {
struct TStickerFields;
}

namespace kalibr::operations {
class Worker;
}

namespace kalibr::app {

class HistoryWindow;
class TDateEdit;
class TImage;
class TMaskEdit;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // How the window is built. Whole: every tab at once, as the tests and tools build it. FirstTabFirst,
    // as the program starts: the window with its first tab, and the three others just after the window
    // is first drawn, so that it shows sooner (they were a quarter of the work before it showed). A
    // handler run through runGuarded and the job (currentJob, showJob) have them built first if
    // anything asks before then. Either way the window is the same, control for control.
    enum class Build { Whole, FirstTabFirst };
    explicit TForm1(QWidget* parent = nullptr, Build build = Build::Whole);
    ~TForm1() override;

    // Builds the tabs not built yet; nothing once all are. Until then, the members of their controls
    // are null.
    void buildRemainingTabs();
    bool allTabsBuilt() const { return !tabsPending_; }
    // Runs `then` once every tab is built: at once if they are, else right after they are, before
    // whatever asked for them goes on.
    void whenAllTabsBuilt(std::function<void()> then);

    static QString windowCaption();
    static QString aboutText();
    static const QStringList& countryItems();
    static const QStringList& hourItems();
    static const QStringList& minuteItems();

    // Runs a handler the way the window runs its event handlers: an error that escapes it is shown
    // in the error box, the rest of the handler is skipped and the program goes on.
    void runGuarded(const std::function<void()>& handler);

    // ---- operations ----
    // The window gathers an operation's input (the job as the controls hold it at the press), hands it
    // to the operations layer and shows the outcome's messages as boxes, in order. The device
    // operations run on a worker thread: meanwhile the window repaints and can be moved, the controls
    // that would change the job are read-only and the other commands unavailable.
    using Work = std::function<operations::Outcome(const platform::StopToken& stop)>;
    using Show = std::function<void(const operations::Outcome& outcome)>;
    // Runs work on the worker thread; its outcome's messages are then shown, and `then` shows the rest
    // (the values it read, the port it found). False, and nothing is started, while another operation
    // runs.
    bool runOperation(Work work, Show then = {}, bool waitCursor = false);
    bool operationRunning() const;
    void showMessages(const operations::Outcome& outcome);

    // ---- the job the window shows ----
    // Every control of the job written into a job::Job, as the commands derive their inputs from it.
    job::Job currentJob() const;
    // Shows a job in the controls (the seal total follows the counts by their change events). All: every
    // control is set, as opening a file does (the edits raise their change events); Changed: only the
    // controls whose value differs, as the tabs' copies do.
    enum class JobChanges { All, Changed };
    void showJob(const job::Job& job, JobChanges changes = JobChanges::All);
    // The controls that hold the settings file's lines, in the file's order, and the one of a line.
    std::array<QWidget*, settings::kLineCount> lineControls() const;
    QWidget* lineControl(int line) const;

    // ---- window and tabs ----
    void sPageControl1Change();
    void Help_ButtonClick();
    void FillStickerTab();
    void FillCertificateTab();
    void UpdateSealTotal();
    void Edit_plomba_datchikChange();
    void Edit_plomba_tachChange();

    // ---- device search and identity ----
    void Search_ButtonClick();
    void sComboBox_portChange();
    // The search's outcome in the port list, the identity labels and the SKZI list number.
    void showSearchOutcome(const operations::Outcome& outcome);

    // ---- calibration write ----
    void Write_Kalibr_ButtonClick();

    // ---- GSM settings ----
    void Read_GSM_ButtonClick();
    void Write_GSM_ButtonClick();
    void Default_ButtonClick();
    void sComboBox3Change();

    // ---- settings file ----
    void Open_File_ButtonClick();
    void Save_File_ButtonClick();
    // Puts a job's 51 values into the window as opening a file does (a kept job from the history too).
    void openJobValues(const QStringList& values);

    // ---- the workshop's records ----
    // Opens the history window (one at a time).
    void Journal_ButtonClick();

    // ---- sticker ----
    sticker::TStickerFields ReadStickerFields() const;
    void Prosmotr_ButtonClick();
    void Print_ButtonClick();
    void Button1Click();

    // ---- certificate ----
    void akt_ButtonClick();

    // ---- top panel and identity labels ----
    QFrame* sPanel1 = nullptr;
    QToolButton* Open_File_Button = nullptr;
    QToolButton* Save_File_Button = nullptr;
    QToolButton* Journal_Button = nullptr;
    QLabel* sLabel1 = nullptr;
    QComboBox* sComboBox_port = nullptr;
    QToolButton* Search_Button = nullptr;
    QLabel* sLabel4 = nullptr;
    QLabel* sLabel_tach_num = nullptr;
    QLabel* sLabel6 = nullptr;
    QLabel* sLabel_nkm_num = nullptr;

    QTabWidget* sPageControl1 = nullptr;
    QWidget* sTabSheet1 = nullptr;
    QWidget* sTabSheet2 = nullptr;
    QWidget* sTabSheet3 = nullptr;
    QWidget* sTabSheet4 = nullptr;

    // ---- tab 0 "Настройка" ----
    QGroupBox* sGroupBox1 = nullptr;
    QLineEdit* sEdit_master_N = nullptr;
    QLineEdit* sEdit_skzi_fbu_num = nullptr;
    QLineEdit* sEdit_VIN = nullptr;
    QLineEdit* sEdit_VRN = nullptr;
    QComboBox* sComboBox_country = nullptr;
    QLineEdit* sEdit_W = nullptr;
    QLineEdit* sEdit_L = nullptr;
    QLineEdit* sEdit_typeSize = nullptr;
    QLineEdit* sEdit_speed = nullptr;
    TMaskEdit* MaskEdit_odometer = nullptr;
    TDateEdit* sDateEdit2 = nullptr;
    QComboBox* sComboBox1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QComboBox* sComboBox2 = nullptr;
    QLabel* sLabel3 = nullptr;

    // ---- tab 1 "Настройка GSM" ----
    QLabel* sLabelFX2 = nullptr;
    QComboBox* sComboBox3 = nullptr;
    QLineEdit* Edit_operator = nullptr;
    QLabel* sLabelFX3 = nullptr;
    QLineEdit* Edit_IP = nullptr;
    QLineEdit* Edit_port = nullptr;
    QLabel* sLabelFX4 = nullptr;
    QLineEdit* Edit_int_send = nullptr;
    QLineEdit* Edit_int_save = nullptr;
    QPushButton* Default_Button = nullptr;

    // ---- tab 2 "Наклейка" ----
    QLineEdit* sEdit1 = nullptr;
    QLineEdit* Edit_company = nullptr;
    QLineEdit* Edit_adress1 = nullptr;
    QLineEdit* Edit_adress2 = nullptr;
    QLineEdit* Edit_adress3 = nullptr;
    QLineEdit* Edit_phone = nullptr;
    QLineEdit* Date_Edit2 = nullptr;
    QLineEdit* Edit_VIN2 = nullptr;
    QLineEdit* Edit_VRN2 = nullptr;
    QLineEdit* Edit_Tach2 = nullptr;
    QLineEdit* Edit_skzi2 = nullptr;
    QLineEdit* Edit_w2 = nullptr;
    QLineEdit* Edit_k2 = nullptr;
    QLineEdit* Edit_l2 = nullptr;
    QLineEdit* Edit_tyresize2 = nullptr;
    TImage* Image1 = nullptr;

    // ---- tab 3 "Акт калибровки" ----
    QGroupBox* sGroupBox2 = nullptr;
    QLineEdit* Edit_model = nullptr;
    QLineEdit* Edit_year = nullptr;
    QLineEdit* Edit_vlad = nullptr;
    QLineEdit* Edit_vlad_adress = nullptr;
    QLineEdit* Edit_VIN3 = nullptr;
    QLineEdit* Edit_VRN3 = nullptr;
    QLineEdit* Edit_odometer3 = nullptr;
    QLineEdit* Edit_Tach3 = nullptr;
    QLineEdit* Edit_skzi3 = nullptr;
    QGroupBox* sGroupBox3 = nullptr;
    QLineEdit* Edit_temp = nullptr;
    QLineEdit* Edit_tyresize3 = nullptr;
    QLineEdit* Edit_davlenie = nullptr;
    QLineEdit* Edit_h = nullptr;
    QLineEdit* Edit_W3 = nullptr;
    QLineEdit* Edit_K3 = nullptr;
    QLineEdit* Edit_L3 = nullptr;
    QGroupBox* sGroupBox4 = nullptr;
    QLineEdit* Edit_plomba_kod = nullptr;
    QLineEdit* Edit_plomba_datchik = nullptr;
    QLineEdit* Edit_plomba_tach = nullptr;
    QLineEdit* Edit_plomba_vsego = nullptr;

    // ---- bottom of the window ----
    QPushButton* Help_Button = nullptr;
    QLabel* sLabelFX1 = nullptr;
    QPushButton* Write_Kalibr_Button = nullptr;
    QPushButton* Read_GSM_Button = nullptr;
    QPushButton* Write_GSM_Button = nullptr;
    QPushButton* Prosmotr_Button = nullptr;
    QPushButton* Print_Button = nullptr;
    QPushButton* akt_Button = nullptr;
    QPushButton* Button1 = nullptr;

    // ---- device state ----
    // The port of every device operation: 0 for COM1 to 41 for COM42. Each operation opens it for its
    // one exchange (device/session.h) and has it closed again before the window shows the result.
    std::int32_t SelectedPortIndex = 0;

    // Starts the search over COM1 to COM42 (the port list shows "Поиск......" meanwhile).
    void SearchDevice();
    void SelectPortFromList();
    // What the port list shows: the selected entry, or the text shown with no selection.
    QString portListText() const;
    void setPortListText(const QString& text);

    // The identity last read whole from a tachograph by a search; empty before any. Every record of
    // the window's writes carries it.
    journal::IdentitySeen lastIdentity;
    // Where the window's device operations go: the selected port, with the identity of the last search.
    operations::Target deviceTarget() const;

    // ---- the workshop's records ----
    // The program's sender of the shared records (operations/sharing.h), (re)started when the window
    // is built and when the shared journal is set; a problem the workshop has to fix is warned about
    // once, in a box.
    void startRecordsSender();
    QPointer<HistoryWindow> historyWindow;

    // ---- the workshop's day ----
    // Puts the workshop's kept details into their controls (at start; a first start changes nothing).
    void restoreWorkshopDetails();
    // Keeps the workshop's details as they stand; a failure is shown in a warning box, or, with no
    // window to show it in (at the end), written to standard error.
    void keepWorkshopDetails(bool showFailure = true);
    // The name of the field that holds a line of the settings file, as messages name it.
    QString lineFieldName(int line) const;
    // The same for every line, to be looked up away from the window's thread.
    operations::FieldName lineFieldNames() const;

    // ---- GSM presets ----
    // The operator presets and the default server, read from gsm_presets.json in the program's
    // folder when the window is built; on failure, the message for the technician.
    device::GsmPresetsLoad gsmPresetsFile{core::Failure{}}; // read at start
    void readGsmPresets();
    // The presets, read again if they were missing; nullptr after showing why they cannot be had.
    const device::GsmPresets* gsmPresetsOrMessage();

    // ---- settings file state ----
    // The file name each dialog proposes the next time: the save dialog's is the completed name of
    // the last save, the open dialog's the name last chosen in it. Nothing else is remembered.
    QString sSaveDialog1FileName;
    QString sOpenDialog1FileName;

    // ---- sticker state ----

    // ---- certificate state ----

signals:
    // An operation's outcome has been shown (a test waits for it).
    void operationFinished();

protected:
    bool event(QEvent* event) override;

private:
    // While an operation runs: the job's controls read-only, the commands and the tabs unavailable.
    void lockForOperation(bool waitCursor);
    void unlockAfterOperation();
    // What an operation changed about the window, to be put back when it ends.
    struct OperationLock {
        std::vector<QPointer<QLineEdit>> madeReadOnly;
        std::vector<QPointer<QWidget>> disabled;
        QPointer<QWidget> focus;
        bool waitCursor = false;
    };
    std::unique_ptr<OperationLock> lock_;
    std::unique_ptr<operations::Worker> worker_;

    void buildTopPanel();
    void buildSettingsTab();
    void buildGsmTab();
    void buildStickerTab();
    void buildCertificateTab();
    void buildCommandButtons();
    void buildFocusOrder();
    void connectHandlers();
    void connectGuarded(QObject* sender, void (TForm1::*handler)());

    bool tabsPending_ = false; // FirstTabFirst until the other tabs are built
    bool buildQueued_ = false; // their build waits for the event loop, after the first drawing
    std::vector<std::function<void()>> afterAllTabs_;
};

} // namespace kalibr::app
