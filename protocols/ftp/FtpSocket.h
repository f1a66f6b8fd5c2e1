#pragma once
// An owned socket descriptor and the wait that keeps the window alive while a socket is busy.
#include <initializer_list>

#include "protocols/ftp/FtpWait.h"

// A socket descriptor, closed when the object ends. Close may run re-entrantly from the pump
// hook while a wait on the socket is in progress; the wait then sees the socket closed.
class TFtpSocket {
  public:
    TFtpSocket() = default;
    explicit TFtpSocket(int fd) : FFd(fd) {}
    ~TFtpSocket() { Close(); }
    TFtpSocket(TFtpSocket&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TFtpSocket& operator=(TFtpSocket&& other) noexcept;
    TFtpSocket(const TFtpSocket&) = delete;
    TFtpSocket& operator=(const TFtpSocket&) = delete;

    int Fd() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    void Close();

  private:
    int FFd = -1;
};

// Whether bytes wait to be read on socket, also fewer than its low-water mark, which keeps poll
// quiet below it.
bool BytesWaiting(const TFtpSocket& socket);

// Asks for a receive buffer of bytes on socket (the system may grant less), which also ends the
// kernel's own sizing of it.
void SetReceiveBuffer(const TFtpSocket& socket, int bytes);

// A socket to wait for and the poll flags it is awaited for.
struct TFtpAwaited {
    const TFtpSocket& Socket;
    short Events;
};

// Waits until one of sockets is ready, within the limits of wait. The window's events are pumped
// once per slice, also while the sockets keep being ready at once, and the user's cancel is
// heard after every pump, so that no peer holds a run by trickling or flooding. False when one
// of the sockets was closed meanwhile (a closed socket wins over the cancel that closed it, so
// that an abort's own conversation can follow).
bool WaitForAny(std::initializer_list<TFtpAwaited> sockets, const TFtpWait& wait = {});

// WaitForAny for one socket.
bool WaitForSocket(const TFtpSocket& socket, short events, const TFtpWait& wait = {});
