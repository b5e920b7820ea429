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

#include <QPointer>
#include <QStringList>
#include <QWidget>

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

namespace kalibr::records {
class Sender;
}

namespace kalibr::app {

class HistoryWindow;
class TDateEdit;
class TImage;
class TMaskEdit;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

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
    // The control that holds a line of the settings file.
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
    QFrame* sPanel1;
    QToolButton* Open_File_Button;
    QToolButton* Save_File_Button;
    QToolButton* Journal_Button;
    QLabel* sLabel1;
    QComboBox* sComboBox_port;
    QToolButton* Search_Button;
    QLabel* sLabel4;
    QLabel* sLabel_tach_num;
    QLabel* sLabel6;
    QLabel* sLabel_nkm_num;

    QTabWidget* sPageControl1;
    QWidget* sTabSheet1;
    QWidget* sTabSheet2;
    QWidget* sTabSheet3;
    QWidget* sTabSheet4;

    // ---- tab 0 "Настройка" ----
    QGroupBox* sGroupBox1;
    QLineEdit* sEdit_master_N;
    QLineEdit* sEdit_skzi_fbu_num;
    QLineEdit* sEdit_VIN;
    QLineEdit* sEdit_VRN;
    QComboBox* sComboBox_country;
    QLineEdit* sEdit_W;
    QLineEdit* sEdit_L;
    QLineEdit* sEdit_typeSize;
    QLineEdit* sEdit_speed;
    TMaskEdit* MaskEdit_odometer;
    TDateEdit* sDateEdit2;
    QComboBox* sComboBox1;
    QLabel* sLabel2;
    QComboBox* sComboBox2;
    QLabel* sLabel3;

    // ---- tab 1 "Настройка GSM" ----
    QLabel* sLabelFX2;
    QComboBox* sComboBox3;
    QLineEdit* Edit_operator;
    QLabel* sLabelFX3;
    QLineEdit* Edit_IP;
    QLineEdit* Edit_port;
    QLabel* sLabelFX4;
    QLineEdit* Edit_int_send;
    QLineEdit* Edit_int_save;
    QPushButton* Default_Button;

    // ---- tab 2 "Наклейка" ----
    QLineEdit* sEdit1;
    QLineEdit* Edit_company;
    QLineEdit* Edit_adress1;
    QLineEdit* Edit_adress2;
    QLineEdit* Edit_adress3;
    QLineEdit* Edit_phone;
    QLineEdit* Date_Edit2;
    QLineEdit* Edit_VIN2;
    QLineEdit* Edit_VRN2;
    QLineEdit* Edit_Tach2;
    QLineEdit* Edit_skzi2;
    QLineEdit* Edit_w2;
    QLineEdit* Edit_k2;
    QLineEdit* Edit_l2;
    QLineEdit* Edit_tyresize2;
    TImage* Image1;

    // ---- tab 3 "Акт калибровки" ----
    QGroupBox* sGroupBox2;
    QLineEdit* Edit_model;
    QLineEdit* Edit_year;
    QLineEdit* Edit_vlad;
    QLineEdit* Edit_vlad_adress;
    QLineEdit* Edit_VIN3;
    QLineEdit* Edit_VRN3;
    QLineEdit* Edit_odometer3;
    QLineEdit* Edit_Tach3;
    QLineEdit* Edit_skzi3;
    QGroupBox* sGroupBox3;
    QLineEdit* Edit_temp;
    QLineEdit* Edit_tyresize3;
    QLineEdit* Edit_davlenie;
    QLineEdit* Edit_h;
    QLineEdit* Edit_W3;
    QLineEdit* Edit_K3;
    QLineEdit* Edit_L3;
    QGroupBox* sGroupBox4;
    QLineEdit* Edit_plomba_kod;
    QLineEdit* Edit_plomba_datchik;
    QLineEdit* Edit_plomba_tach;
    QLineEdit* Edit_plomba_vsego;

    // ---- bottom of the window ----
    QPushButton* Help_Button;
    QLabel* sLabelFX1;
    QPushButton* Write_Kalibr_Button;
    QPushButton* Read_GSM_Button;
    QPushButton* Write_GSM_Button;
    QPushButton* Prosmotr_Button;
    QPushButton* Print_Button;
    QPushButton* akt_Button;
    QPushButton* Button1;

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

    // The background sender of the shared records, while a database is named: a record appended is
    // handed to it and the window goes on at once. A problem the workshop has to fix is warned about
    // once, in a box. (Re)started when the window is built and when the shared journal is set.
    std::unique_ptr<records::Sender> recordsSender;
    void startRecordsSender();
    QPointer<HistoryWindow> historyWindow;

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
};

} // namespace kalibr::app
