#pragma once
// The control connection of an FTP session: commands out, replies in, every raw piece of
// traffic handed to the log events unchanged.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "protocols/SocketAddress.h"
#include "protocols/ftp/FtpReplyReader.h"
#include "protocols/ftp/FtpSocket.h"
#include "protocols/ftp/FtpTls.h"

using TFtpTrafficEvent = std::function<void(const std::string&)>;

class TFtpControlConnection {
  public:
    // Takes over a connected socket; sent and received see the raw data of each write and read.
    TFtpControlConnection(TFtpSocket socket, TFtpTrafficEvent sent, TFtpTrafficEvent received);

    bool IsOpen() const { return FSocket.IsOpen(); }
    void Close() { FSocket.Close(); }
    // Protects the connection from here on with TLS (after AUTH TLS, or at once for implicit
    // TLS), the handshake made within the limits of wait.
    void StartTls(TFtpTlsContext& context, const TFtpWait& wait);
    bool Protected() const { return FTls != nullptr; }
    const TFtpSocket& Socket() const { return FSocket; }
    // Sends command and its CR LF in one piece, within the limits of wait.
    void Send(const std::string& command, const TFtpWait& wait = {});
    // Waits for the next complete reply within the limits of wait; raises when the server closes
    // the connection first.
    TFtpReply ReadReply(const TFtpWait& wait = {});
    // Reads once what has arrived, without waiting, and shows the next complete reply if there is
    // one; ReadReply takes it. Raises when the server has closed the connection.
    const TFtpReply* PeekReply();
    // The addresses of this side and of the server (or proxy) of the connection.
    TSocketAddress LocalAddress() const { return LocalAddressOf(FSocket.Fd()); }
    TSocketAddress PeerAddress() const { return PeerAddressOf(FSocket.Fd()); }

  private:
    bool ReceiveAvailable();

    TFtpSocket FSocket;
    std::unique_ptr<TFtpTls> FTls;
    TFtpTrafficEvent FSent;
    TFtpTrafficEvent FReceived;
    TFtpReplyReader FReader;
    std::optional<TFtpReply> FPeeked;  // a complete reply PeekReply has shown
};
