#pragma once
// Running without a display: Qt's offscreen platform, texts on standard error, and SIGINT,
// SIGTERM or SIGHUP taken as a confirmed cancel.
#include <QObject>
#include <functional>
#include <memory>

// True when the program is to run headless: the Qt platform chosen first (-platform among
// argv, else QT_QPA_PLATFORM) is offscreen or minimal, or none is chosen and there is no
// display (neither DISPLAY nor WAYLAND_DISPLAY set), or the X display that Qt would open (no
// platform or xcb chosen) cannot be opened, which one line on standard error says. Where it
// falls back so, it selects the offscreen platform. Call before the application exists.
bool ChooseHeadless(int argc, char** argv);

// Keeps the offscreen platform's notice that it cannot raise a window (Qt raises a tool window
// when it is shown) off standard error, where the status texts go; every other message passes.
void SilenceOffscreenRaiseNotice();

// Blocks SIGINT, SIGTERM and SIGHUP until a TSignalCancel takes them, so that a cancel arriving
// during start-up waits for the window instead of killing the program. Call early in main, and only
// where a TSignalCancel follows.
void HoldCancelSignals();

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a call of onSignal on the event loop's thread, for the life
// of the object; a signal held back since start-up is passed on too, and one after its end is
// ignored.
class TSignalCancel : public QObject {
  public:
    explicit TSignalCancel(std::function<void()> onSignal);
    ~TSignalCancel() override;
    TSignalCancel(const TSignalCancel&) = delete;
    TSignalCancel& operator=(const TSignalCancel&) = delete;

  private:
    void Drain();

    std::function<void()> OnSignal;
    std::unique_ptr<QSocketNotifier> Notifier;
};
