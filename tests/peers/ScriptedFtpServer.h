#pragma once
// A scripted FTP server on 127.0.0.1 (or another loopback address, ::1 too) for exact
// conversations: it records every command line, answers from a table of replies, and serves one
// file over active-mode data connections (PORT or EPRT), or passive ones after EPSV or PASV.
// Opt-in, it speaks FTP over TLS with a certificate of a private authority, explicit (after AUTH
// TLS) or implicit.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "site/OurSite.h"

class TPrivateCa;

class ScriptedFtpServer {
  public:
    enum class DataMode {
        Whole,         // sends the file (from the REST offset) and closes
        Endless,       // sends until the client drops the data connection, then AbortedReply
        ForeignFirst,  // a stranger on 127.0.0.2 connects to the data port before the server
        // the final reply comes a moment before the data connection, as through a relay
        ReplyFirst,
        // the first retrieval sends half of the file, then nothing until the client drops the
        // data connection, and no final reply; later ones are Whole
        StallHalfway,
        // the file goes one byte every 300 ms
        Trickle,
        // FinalReply right after the 150, and never a word on the data connection
        GivesUp,
    };
    enum class TlsMode {
        Explicit,  // the control connection takes TLS after a 234 reply to AUTH
        Implicit,  // from its first byte
    };

    // Listens on address, a numeric loopback address.
    explicit ScriptedFtpServer(std::string address = "127.0.0.1");
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    // Starts serving; set the script below first.
    void Start();
    int Port() const { return FPort; }
    // Speaks TLS from now on with the server certificate of ca, which must outlive the server;
    // data connections take TLS too, unless PlainData.
    void UseTls(TlsMode mode, const TPrivateCa& ca);
    bool PlainData = false;
    // Sent in clear a moment after a 234 reply to AUTH, apart from it; the server then takes no
    // TLS but keeps what the client sends on, as ClearTextAfterAuth shows.
    std::string ClearReplyAfterAuth;
    // The endless talk of EndlessAfter is TLS session tickets instead of EndlessPiece.
    bool EndlessTickets = false;

    // Each reply text below may hold several lines ("\r\n" inside); an empty text is never sent,
    // so the server stays silent there and goes on reading commands.
    std::string Greeting = "220 Scripted server ready";
    // Replies by command verb, overriding the defaults.
    std::map<std::string, std::string> Replies;
    // The verb after whose reply the server closes the control connection ("": none).
    std::string CloseAfter;
    std::string FileData;
    std::string FinalReply = "226 Transfer complete.";
    DataMode Mode = DataMode::Whole;
    // The address a 227 reply to PASV names, as its four numbers. Any other than 127,0,0,1 gets
    // a decoy listener on the same port, which serves forged data to a client that follows it.
    std::string PasvAddress = "127,0,0,1";
    // The Endless mode's reply once the client has dropped the data connection.
    std::string AbortedReply = "426 Connection closed; transfer aborted.";
    // How long the Endless mode pauses before AbortedReply, as a busy server may.
    std::chrono::milliseconds AbortedReplyDelay{0};
    // A server that never stops talking: once the greeting (EndlessAfter "") or the reply to
    // the verb EndlessAfter is sent, it sends EndlessPiece every EndlessPause (0: as fast as the
    // client reads) until the client goes, or for 30 seconds, so that a client that never ends
    // its wait fails its test instead of hanging it.
    std::optional<std::string> EndlessAfter;
    std::string EndlessPiece;
    std::chrono::milliseconds EndlessPause{0};

    // The command lines received so far, without line ends.
    std::vector<std::string> Commands();
    // The commands received from the first one equal to or starting with verb on.
    std::vector<std::string> CommandsFrom(const std::string& verb);
    // Waits up to five seconds for command (a whole command, or its verb), for commands whose
    // reply the client does not await.
    bool WaitForCommand(const std::string& command);
    int Sessions() const { return FSessions; }
    // Bytes sent over data connections so far.
    int64_t DataSent() const { return FDataSent; }
    // Whether a client connected to the decoy of PasvAddress.
    bool DecoyWasUsed() const { return FDecoyUsed; }
    // Whether the stranger of ForeignFirst found its connection closed by the client.
    bool ForeignWasClosed() const { return FForeignClosed; }
    // What the client sent after ClearReplyAfterAuth, until it closed the connection.
    std::string ClearTextAfterAuth();

    // A connection, with the TLS on it once there is.
    struct Link {
        int Fd = -1;
        SSL* Tls = nullptr;
    };

  private:
    void Serve();
    void RunSession(Link& control);
    bool AnswerAuth(Link& control);
    bool TakeTls(Link& link);
    void Retrieve(Link& control);
    void TalkWithoutEnd(Link& control);
    std::string OpenPassivePort(const std::string& verb);
    int AcceptPassive();
    void Reply(Link& control, const std::string& text);
    bool SendData(Link& data, const std::string& bytes);

    std::string FAddress;
    int FListener = -1;
    int FPort = 0;
    std::thread FThread;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FSession{-1};
    std::atomic<int> FSessions{0};
    std::atomic<bool> FForeignClosed{false};
    std::atomic<bool> FDecoyUsed{false};
    int FPassiveListener = -1;  // the port of the last EPSV or PASV, until RETR takes it
    int FDecoyListener = -1;
    std::atomic<int64_t> FDataSent{0};
    std::mutex FMutex;
    std::vector<std::string> FCommands;
    std::string FPortArgument;
    size_t FRestOffset = 0;
    std::optional<TlsMode> FTls;
    SSL_CTX* FTlsContext = nullptr;
    std::string FClearAfterAuth;
};

// commands with the port bytes of each PORT argument replaced by "p1,p2", for transcripts that do
// not depend on the port the client listens on.
std::vector<std::string> WithoutPortNumbers(std::vector<std::string> commands);

// A site on the scripted server's port of 127.0.0.1 with a plain login.
inline TOurSite SiteOn(const ScriptedFtpServer& server) {
    TOurSite site;
    site.Host = "127.0.0.1:" + std::to_string(server.Port());
    site.User = "anna";
    site.Password = "abc";
    return site;
}
