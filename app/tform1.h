#pragma once
// The main window and, at the same time, the data model: every value the technician types in or the
// tachograph reports lives in one of these controls, and every command reads and writes them by
// name. The members carry the controls' names, which are also their objectNames.

#include "device/check_failure.h"
#include "device/gsm_presets.h"
#include "device/search.h"
#include "device/session.h"
#include "job/job.h"
#include "journal/journalfile.h"
#include "journal/operations.h"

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

namespace kalibr::app {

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

    // Shows the failures of a group of checks, one box each in their order (a fatal one in the
    // error box). True when there was any: the operation then goes no further.
    bool showCheckFailures(const device::CheckFailures& failures);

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

    // The busy guard of a device handler: while one is alive, the device buttons and the port list
    // are disabled, and a second guard does not start (it converts to false: the handler returns at
    // once). The operations close their ports themselves, also when an error ends the handler.
    class DeviceOperation {
    public:
        explicit DeviceOperation(TForm1& form);
        ~DeviceOperation();
        DeviceOperation(const DeviceOperation&) = delete;
        DeviceOperation& operator=(const DeviceOperation&) = delete;
        explicit operator bool() const { return started_; }

    private:
        TForm1& form_;
        bool started_;
        std::vector<bool> wasEnabled_;
        QWidget* focus_ = nullptr;
    };
    bool deviceOperationRunning = false;
    QList<QWidget*> deviceControls() const; // what a device operation disables

    void SearchDevice();
    // Reads the identity of the tachograph just found and shows it; the read's result is returned for the
    // search's record.
    device::IdentityResult ReadDeviceIdentity();
    void SelectPortFromList();
    // Shows why the port did not open, if it did not, then "Данные успешно записаны" or
    // "Произошла ошибка, повторите попытку." for the judged reply.
    void ReportWriteResult(const device::ExchangeResult& result);
    // "Ошибка открытия порта" with the reason of a refused port, when the port did not open.
    void reportPortOpenFailure(const device::ExchangeResult& result);
    // What the port list shows: the selected entry, or the text shown with no selection.
    QString portListText() const;
    void setPortListText(const QString& text);

    // ---- workshop journal ----
    // The identity last read whole from a tachograph; empty before any read. Every record of the
    // journal carries it.
    journal::IdentitySeen lastIdentity;
    // Append one record of the operation to journal.csv in the program's folder (built by journal/
    // from what was packed, sent and shown); they show nothing. While another copy of the program holds
    // the journal, the window handles its events, for at most journal::kLockWaitLimit.
    journal::AppendResult keepRecord(const journal::Record& record);
    // After the operation's own boxes: one warning that the record was not kept and why, if it was not.
    void reportJournalFailure(const journal::AppendResult& kept);

    // The end of every write that reached the port: the record journalled, the result shown, then, when
    // the tachograph accepted it, the whole job kept in jobs/ under the record's time; the workshop's
    // details kept. Whatever could not be kept is warned about after the result, one box each.
    void finishWrite(const journal::Record& record, const device::ExchangeResult& result);

    // ---- the workshop's day ----
    // Puts the workshop's kept details into their controls (at start; a first start changes nothing).
    void restoreWorkshopDetails();
    // Keeps the workshop's details as they stand; a failure is shown in a warning box, or, with no
    // window to show it in (at the end), written to standard error.
    void keepWorkshopDetails(bool showFailure = true);
    // The name of the field that holds a line of the settings file, as messages name it.
    QString lineFieldName(int line) const;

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

protected:
    bool event(QEvent* event) override;

private:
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
