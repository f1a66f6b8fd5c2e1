#pragma once
// The main window: start-up checks, the progress area, the site editor of advanced mode, the
// debug list, and the host of the download run.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/run/DownloadRun.h"
#include "app/run/RunHost.h"
#include "app/run/RunSetup.h"
#include "app/run/Startup.h"
#include "app/window/ProgressBarSteps.h"
#include "platform/Pump.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class TSpinEdit;

class TForm_GetSourceMain : public QWidget, public IRunHost {
    Q_OBJECT

  public:
    // Does all start-up work; raises EStartupRefused after showing the refusal's message.
    explicit TForm_GetSourceMain(const TStartup& startup);
    ~TForm_GetSourceMain() override;

    // Start-up state.
    TRunSetup Setup;
    TStartupState Started;  // the lock, advanced mode and the debug log
    bool Activated = false;
    // Set until the run of a window without advanced mode begins, at its first paint.
    bool StartPending = false;
    int FullClientHeight = 0;

    // Site editor state.
    bool Expanded = false;
    bool Filling = false;  // set while SelectSite fills the controls: handlers write nothing back

    // Run state.
    bool Busy = false;
    bool RunBegun = false;
    bool CancelAtStart = false;  // a cancel came before the run that starts by itself began
    bool ProgressOn = false;
    TDownloadRun Run;

    // The window as the run's host.
    void ShowStatus(const std::string& text) override;
    void ProgressBegin(int64_t total) override;
    void ProgressUpdate(int64_t done) override;
    void ProgressEnd() override;
    IProgressBar& MemberProgress() override;
    void AddDebugLines(const std::string& prefix, const std::string& text) override;
    void Repaint() override;
    void RunEnded() override;
    bool Wait(std::chrono::milliseconds duration) override;

    // Marks a run as under way or over; Start can be pressed only when none is.
    void SetBusy(bool value) override;
    // Shows the site editor and the debug list, or only the top area.
    void SetExpanded(bool value);
    // Moves the window up as far as its frame runs below the screen's available area.
    void KeepBottomOnScreen();
    // Makes entry index of Sites the selected site and shows it in the editor (below 0: none).
    void SelectSite(int index);
    // The application-wide handler for an error nothing else caught.
    void AppException(const std::exception& error);
    // A cancel the user has already confirmed: stops a run under way, or the run that starts by
    // itself once it begins, or closes an idle window.
    void ConfirmedCancel();

    // The download run, started from the event loop, and the close check.
    void RunDownload();
    bool FormCloseQuery();

    // Controls.
    QWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QFrame* Panel_Image = nullptr;
    QLabel* Image1 = nullptr;
    QProgressBar* ProgressBar_Data = nullptr;
    QLabel* Label_Progress = nullptr;
    QPushButton* Button_Start = nullptr;
    QPushButton* Button_Cancel = nullptr;
    QPushButton* Button_Advanced = nullptr;
    QFrame* Panel_Site = nullptr;
    QGroupBox* RadioGroup_Type = nullptr;
    QButtonGroup* RadioGroup_TypeButtons = nullptr;
    QLineEdit* Edit_Host = nullptr;
    QLineEdit* Edit_User = nullptr;
    QLineEdit* Edit_PW = nullptr;
    QLineEdit* Edit_Dir = nullptr;
    QGroupBox* GroupBox_Proxy = nullptr;
    QLineEdit* Edit_ProxyServer = nullptr;
    TSpinEdit* SpinEdit_ProxyPort = nullptr;
    QLineEdit* Edit_ProxyUser = nullptr;
    QLineEdit* Edit_ProxyPW = nullptr;
    QLabel* Label_ProxyFTPType = nullptr;  // "Type:", hidden with the list it names
    QComboBox* ComboBox_ProxyFTPType = nullptr;
    QCheckBox* CheckBox_ProxyHTTPBasic = nullptr;
    QPushButton* Button_Save = nullptr;
    QListWidget* ListBox_Debug = nullptr;

    // Handlers of the controls: the buttons, and the editor writing each change into Site.
    void Button_StartClick();
    void Button_AdvancedClick();
    void Button_SaveClick();
    void RadioGroup_TypeClick();
    void Edit_HostChange();
    void Edit_UserChange();
    void Edit_PWChange();
    void Edit_DirChange();
    void Edit_ProxyServerChange();
    void SpinEdit_ProxyPortChange();
    void Edit_ProxyUserChange();
    void Edit_ProxyPWChange();
    void ComboBox_ProxyFTPTypeChange();
    void CheckBox_ProxyHTTPBasicClick();

  protected:
    // The first showing counts as the window's first activation.
    void showEvent(QShowEvent* event) override;
    // Lets the close check decide whether the window may close.
    void closeEvent(QCloseEvent* event) override;
    // Enter and the keypad's Enter press Start while it is enabled: the window's default button.
    void keyPressEvent(QKeyEvent* event) override;
    // The first paint begins a run that waits for it.
    void paintEvent(QPaintEvent* event) override;

  private:
    // The start-up work, in order; a refusal shows its message and raises EStartupRefused.
    void FormCreate(const TStartup& startup);
    // Starts the run on the first activation unless advanced mode waits for Start.
    void FormActivate();
    // Begins the run once the window has been painted: its waits pump the window's events
    // only between slices, so a run begun first would hold the first paint for a slice.
    void StartAfterFirstPaint();
    void StartIfPending();
    // Makes the controls with their places, sizes and captions.
    void BuildControls();
    void BuildTopArea();
    void BuildSiteEditor();
    void BuildProxyGroup();
    // Wires the controls' events to their handlers.
    void ConnectHandlers();
    void ConnectEditHandler(QLineEdit* edit, void (TForm_GetSourceMain::*handler)());
    // The selected index of RadioGroup_Type, -1 for none.
    int TypeIndex() const;
    // Copies edit's text into field when the user changed it and the editor may write back.
    void WriteBackEdit(QLineEdit* edit, std::string TOurSite::*field);
    bool MayWriteBack() const { return !Filling && Setup.Site; }

    TPumpHook PreviousPumpHook;
    TCancelQuery PreviousCancelQuery;

    bool DebugFollowPending = false;  // the debug list is yet to move to its last line
    std::unique_ptr<TProgressBarSteps> MemberSteps;
};
