#pragma once
// An owned socket descriptor and the wait that keeps the window alive while a socket is busy.
#include <chrono>

using TFtpClock = std::chrono::steady_clock;

// A socket descriptor, closed when the object ends. Close may run re-entrantly from the pump
// hook while a wait on the socket is in progress; the wait then sees the socket closed.
class TFtpSocket {
  public:
    TFtpSocket() = default;
    explicit TFtpSocket(int fd) : fd_(fd) {}
    ~TFtpSocket() { Close(); }
    TFtpSocket(TFtpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TFtpSocket& operator=(TFtpSocket&& other) noexcept;
    TFtpSocket(const TFtpSocket&) = delete;
    TFtpSocket& operator=(const TFtpSocket&) = delete;

    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

  private:
    int fd_ = -1;
};

// Waits until socket is ready for events (poll flags), in slices of at most kPumpSliceMs with
// PumpEvents between them. False when the socket was closed meanwhile; past deadline it raises
// "Connect timed out.".
bool WaitForSocket(const TFtpSocket& socket, short events,
                   TFtpClock::time_point deadline = TFtpClock::time_point::max());

// Calls PumpEvents at most once per slice, for loops that are rarely idle long enough to wait.
class TPumpClock {
  public:
    void PumpIfDue();

  private:
    TFtpClock::time_point next_ = TFtpClock::now();
};
