#pragma once
// The data connection of one active-mode retrieval: this side listens, the server connects,
// and only a connection from the server's own address is taken.
#include <netinet/in.h>

#include <cstdint>
#include <functional>

#include "FtpSocket.h"
#include "Stream.h"

// Size of one read from the data connection, in bytes.
constexpr int64_t kFtpDataReadSize = 8192;

using TFtpWorkEvent = std::function<void(int64_t)>;

// What a data connection brought: the bytes kept, and whether the server sent more than the
// limit allowed.
struct TFtpReceived {
    int64_t Count = 0;
    bool Overrun = false;
};

class TFtpDataConnection {
  public:
    // Listens on a free port of local's address and returns that port.
    uint16_t Listen(const sockaddr_in& local);
    // The listening socket, for a wait on it together with others.
    const TFtpSocket& Listener() const { return listener_; }
    // Takes the server's connection from the address of peer if it has come, without waiting;
    // connections from any other address are closed. False when it has not come yet.
    bool TryAccept(const sockaddr_in& peer);
    // Writes what the server sends into target, reporting the running count after each read,
    // until the server closes the connection, Close runs or the server sends more than limit
    // bytes (-1: no limit), where reading stops and only limit bytes are kept. Writes are
    // gathered, so the count may run ahead of target until Receive ends; what was received
    // before a failure is written too.
    TFtpReceived Receive(TStream& target, const TFtpWorkEvent& work, int64_t limit);
    // Closes the listening and the data socket at once; safe to call re-entrantly and twice.
    void Close();

  private:
    TFtpSocket listener_;
    TFtpSocket data_;
};
