#include "app/window/GetSourceMain.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <iostream>

#include "app/Application.h"
#include "app/config/OurUtils.h"
#include "app/config/ProfileOptions.h"
#include "platform/Dialogs.h"

namespace {

const char* const kSemaphoreName = "PELLAMYS DORUR OVEZEDEV SEMAPHORE";

}  // namespace

TForm_GetSourceMain::TForm_GetSourceMain(const TStartup& startup) : Run(Setup, *this) {
    BuildControls();
    ConnectHandlers();
    PreviousPumpHook = SetPumpHook([] { QCoreApplication::processEvents(); });
    PreviousCancelQuery = SetCancelQuery([this] { return Run.Cancelled; });
    try {
        FormCreate(startup);
    } catch (...) {
        SetCancelQuery(std::move(PreviousCancelQuery));
        SetPumpHook(std::move(PreviousPumpHook));
        throw;
    }
}

TForm_GetSourceMain::~TForm_GetSourceMain() {
    if (auto* application = dynamic_cast<TApplication*>(QCoreApplication::instance()))
        application->OnException = nullptr;
    Run.Protocol.reset();
    SetCancelQuery(std::move(PreviousCancelQuery));
    SetPumpHook(std::move(PreviousPumpHook));
}

// The start-up work, in order; a refusal shows its message and raises EStartupRefused.
void TForm_GetSourceMain::FormCreate(const TStartup& startup) {
    if (startup.StatusToStderr)
        Console = std::make_unique<TConsoleProgress>(std::cerr, isatty(STDERR_FILENO) == 1);
    InstanceLock = std::make_unique<TSingleInstanceLock>(kSemaphoreName);
    if (InstanceLock->State() == TSingleInstanceLock::lsTakenElsewhere) {
        MessageDlg("Ostrel file download is already running", TMsgDlgType::mtInformation,
                   {TMsgDlgBtn::mbOK});
        throw EStartupRefused();
    }
    FullClientHeight = height();
    SetExpanded(false);
    Setup.ExeDir = startup.ExeDir;
    Setup.SiteListPath = Setup.ExeDir + "/StreamSiteList.txt";
    try {
        LoadStartupState(startup);
        // A profile file that is refused (no regular file, too large) ends start-up the same way.
        AdvancedMode = static_cast<uint8_t>(ReadOption("Options", "Advanced", 0));
        OpenDebugLog(startup.DebugLogPath);
    } catch (const Exception& error) {
        MessageDlg(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbAbort});
        throw EStartupRefused();
    }
    Button_Advanced->setVisible(AdvancedMode != 0);
    ShowStatus("Ready to download...");
    if (auto* application = dynamic_cast<TApplication*>(QCoreApplication::instance()))
        application->OnException = [this](const std::exception& error) { AppException(error); };
}

void TForm_GetSourceMain::LoadStartupState(const TStartup& startup) {
    const auto& arguments = startup.Arguments;
    Setup.LanguageNumber = arguments.size() > 0 ? StrToIntDef(arguments[0], 0) : 0;
    if (Setup.LanguageNumber == 0) throw Exception("Language number required");
    Setup.SourceDir = arguments.size() > 1 ? TrimText(arguments[1]) : "";
    if (Setup.SourceDir.empty()) throw Exception("Source directory required");
    Setup.TempDir = Setup.SourceDir + "/Temp";
    EnsurePrivateDirectoryBelow(Setup.SourceDir, "Temp");
    LoadSiteList(Setup.SiteListPath, Setup.Sites);
    SelectSite(0);
    Setup.Product = std::make_unique<TOurProduct>();
    FillProduct(*Setup.Product);
}

void TForm_GetSourceMain::OpenDebugLog(const std::string& commandLinePath) {
    const std::string path = !commandLinePath.empty()
                                 ? commandLinePath
                                 : GetProfile("Options", "DebugLog", "", ProfilePath(Setup.ExeDir));
    if (!path.empty()) DebugLog = std::make_unique<TDebugLog>(path);
}

int32_t TForm_GetSourceMain::ReadOption(const std::string& section, const std::string& key,
                                        int32_t def) {
    const std::string value =
        GetProfile(section, key, std::to_string(def), ProfilePath(Setup.ExeDir));
    return StrToIntDef(value, def);
}

// The first time the window is shown counts as its first activation: a window manager, or
// none at all, may never activate it.
void TForm_GetSourceMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!Activated && screen()) move(screen()->availableGeometry().center() - rect().center());
    FormActivate();
}

void TForm_GetSourceMain::FormActivate() {
    if (Activated) return;
    Activated = true;
    if (AdvancedMode != 0) return;  // the run waits for Start
    // Without a display nobody sees the paint: the run need not wait for it.
    if (Console)
        Button_StartClick();
    else
        StartAfterFirstPaint();
}

namespace {
// A window that is never painted (started minimised, say) begins its run after this.
constexpr int kLatestStartMs = 250;
}  // namespace

void TForm_GetSourceMain::StartAfterFirstPaint() {
    StartPending = true;
    QTimer::singleShot(kLatestStartMs, this, [this] { StartIfPending(); });
}

void TForm_GetSourceMain::StartIfPending() {
    if (!StartPending) return;
    StartPending = false;
    Button_StartClick();
}

void TForm_GetSourceMain::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    StartIfPending();
}

void TForm_GetSourceMain::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (Busy) {
        // A cancelled run is still cleaning up: the window stays until the run closes it, and
        // the program ends then.
        event->ignore();
        QCoreApplication::quit();
        return;
    }
    event->accept();
}

// A focused button takes its own Enter first; an edit, list or check box passes it on to here.
void TForm_GetSourceMain::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && Button_Start->isEnabled()) {
        Button_Start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm_GetSourceMain::Button_StartClick() {
    // Queued, so that the run begins from the event loop once the asking event has returned.
    QMetaObject::invokeMethod(
        this, [this] { RunDownload(); }, Qt::QueuedConnection);
}

void TForm_GetSourceMain::ShowStatus(const std::string& text) {
    Label_Progress->setText(QString::fromUtf8(text));
    Label_Progress->adjustSize();
    if (Console) Console->Status(text);
}

void TForm_GetSourceMain::AppException(const std::exception& error) {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    if (MessageDlg(error.what(), TMsgDlgType::mtError,
                   {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore}) == mrAbort)
        close();
}

void TForm_GetSourceMain::ConfirmedCancel() {
    if (!Busy) {
        close();
        return;
    }
    Run.Cancel();
}
