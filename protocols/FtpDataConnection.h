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

class TFtpDataConnection {
  public:
    // Listens on a free port of local's address and returns that port.
    uint16_t Listen(const sockaddr_in& local);
    // Waits for the server's connection from the address of peer; connections from any other
    // address are closed and the wait goes on. False when Close ran meanwhile.
    bool Accept(const sockaddr_in& peer);
    // Writes everything the server sends into target, reporting the running count after each
    // read, until the server closes the connection or Close runs. Returns the bytes received.
    // Writes are gathered, so the count may run ahead of target until Receive ends; what was
    // received before a failure is written too.
    int64_t Receive(TStream& target, const TFtpWorkEvent& work);
    // Closes the listening and the data socket at once; safe to call re-entrantly and twice.
    void Close();

  private:
    TFtpSocket listener_;
    TFtpSocket data_;
};
