#pragma once
// The data connection of one retrieval. In active mode this side listens, the server connects,
// and only a connection from the server's own address is taken; in passive mode this side
// connects to the port the server names.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Stream.h"
#include "protocols/SocketAddress.h"
#include "protocols/ftp/FtpSocket.h"
#include "protocols/ftp/FtpTls.h"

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
    uint16_t Listen(const TSocketAddress& local);
    // The listening socket, for a wait on it together with others.
    const TFtpSocket& Listener() const { return FListener; }
    // Takes the server's connection from the address of peer if it has come, without waiting;
    // connections from any other address are closed. False when it has not come yet.
    bool TryAccept(const TSocketAddress& peer);
    // Starts connecting to server without waiting; TryFinishConnect tells when it is made.
    void StartConnect(const TSocketAddress& server);
    // Whether the connection StartConnect began is made, without waiting; raises when it failed.
    bool TryFinishConnect();
    // The socket being connected or connected, for a wait on it together with others; closed
    // once Close has run.
    const TFtpSocket& Socket() const { return FData; }
    // Whether the connected data connection has a block of data, or its end, to read.
    bool HasData() const;
    // Starts protecting the connected data connection with TLS, resuming the session's TLS
    // session; TryFinishTls takes the handshake on.
    void StartTls(TFtpTlsContext& context);
    // Takes the handshake StartTls began as far as it goes without waiting; true once it is
    // complete, else TlsAwaitedEvents tells what to wait for on Socket. Raises ETlsRefused.
    bool TryFinishTls() { return FTls->TryHandshake(); }
    short TlsAwaitedEvents() const { return FTls->AwaitedEvents(); }
    // Writes what the server sends into target, reporting the running count after each read,
    // until the server closes the connection, Close runs or the server sends more than limit
    // bytes (-1: no limit), where reading stops and only limit bytes are kept. More than
    // stallSeconds without a byte (0: no limit) breaks the transfer. Writes are
    // gathered, so the count may run ahead of target until Receive ends; what was received
    // before a failure is written too.
    TFtpReceived Receive(TStream& target, const TFtpWorkEvent& work, int64_t limit,
                         int stallSeconds = 0);
    // Closes the listening and the data socket at once; safe to call re-entrantly and twice.
    void Close();

  private:
    TFtpSocket FListener;
    TFtpSocket FData;
    std::unique_ptr<TFtpTls> FTls;
    TSocketAddress FServer;    // where StartConnect connects to
    bool FConnecting = false;  // StartConnect's connection is not made yet
};
