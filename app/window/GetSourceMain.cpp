#include "app/window/GetSourceMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/window/Application.h"
#include "platform/Dialogs.h"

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
    Started = LoadStartup(startup, Setup);
    FullClientHeight = height();
    SetExpanded(false);
    SelectSite(0);
    Button_Advanced->setVisible(Started.AdvancedMode != 0);
    ShowStatus("Ready to download...");
    if (auto* application = dynamic_cast<TApplication*>(QCoreApplication::instance()))
        application->OnException = [this](const std::exception& error) { AppException(error); };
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
    if (Started.AdvancedMode != 0) return;  // the run waits for Start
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
}

void TForm_GetSourceMain::AppException(const std::exception& error) {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    if (MessageDlg(error.what(), TMsgDlgType::mtError,
                   {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore}) == mrAbort)
        close();
}

void TForm_GetSourceMain::ConfirmedCancel() {
    if (Busy)
        Run.Cancel();
    else if (Started.AdvancedMode == 0 && !RunBegun)
        CancelAtStart = true;  // the run ends cancelled, as when the cancel comes during it
    else
        close();
}
