#pragma once
// The control connection of an FTP session: commands out, replies in, every raw piece of
// traffic handed to the log events unchanged.
#include <netinet/in.h>

#include <functional>
#include <string>

#include "FtpReplyReader.h"
#include "FtpSocket.h"

using TFtpTrafficEvent = std::function<void(const std::string&)>;

class TFtpControlConnection {
  public:
    // Takes over a connected socket; sent and received see the raw data of each write and read.
    TFtpControlConnection(TFtpSocket socket, TFtpTrafficEvent sent, TFtpTrafficEvent received);

    bool IsOpen() const { return socket_.IsOpen(); }
    void Close() { socket_.Close(); }
    // Sends command and its CR LF in one piece.
    void Send(const std::string& command);
    // Waits for the next complete reply; raises when the server closes the connection first.
    TFtpReply ReadReply();
    // The addresses of this side and of the server (or proxy) of the connection.
    sockaddr_in LocalAddress() const;
    sockaddr_in PeerAddress() const;

  private:
    TFtpSocket socket_;
    TFtpTrafficEvent sent_;
    TFtpTrafficEvent received_;
    TFtpReplyReader reader_;
};
