#pragma once
// The project's own FTP client: one control connection, retrievals in binary mode over data
// connections in active mode or, when asked, in passive mode, the login of each proxy kind, and
// the events a window needs for progress and its traffic log.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/Stream.h"
#include "protocols/ftp/FtpCommands.h"
#include "protocols/ftp/FtpConnect.h"
#include "protocols/ftp/FtpControlConnection.h"
#include "protocols/ftp/FtpDataConnection.h"
#include "protocols/ftp/FtpTls.h"

// The client's events; every one must be set.
struct TFtpClientEvents {
    TFtpStatusEvent OnStatus;
    std::function<void(int64_t total)> OnWorkBegin;
    TFtpWorkEvent OnWork;
    std::function<void()> OnWorkEnd;
    TFtpTrafficEvent OnReceived;  // raw control-connection data read
    TFtpTrafficEvent OnSent;      // raw control-connection data written
};

// Where to connect and how to log in.
struct TFtpConnectSettings {
    std::string Host;  // the server, or the proxy when one applies
    int Port = 21;
    TFtpLoginSettings Login;
    std::chrono::milliseconds ConnectLimit = kFtpConnectLimit;  // for the control connection
    // With TLS, the control and data connections are protected and the server's certificate
    // must be issued for Host; CaFile, when not empty, is trusted besides the system's store.
    TFtpTlsMode Tls = TFtpTlsMode::None;
    std::string CaFile;
};

// Whether a retrieval asks the server to start the file at the target's position.
enum class TFtpRestart {
    None,       // no: the whole file is written from the target's position
    IfOffered,  // yes, when the server passed the client's once-only test of restarts
    // yes, when the target holds bytes: the server's refusal cuts the target to nothing and the
    // whole file comes
    OrFromZero,
};

// One retrieval: the remote path into target from its current position. ExpectedSize (negative
// when unknown) is the size the server announced: a transfer cut short is an error
// (ETransferBroken), and one that runs past it is stopped there.
struct TFtpRetrieval {
    std::string Path;
    TStream& Target;
    TFtpRestart Restart = TFtpRestart::None;
    int64_t ExpectedSize = -1;
};

// Every wait of the client ends with EIdClosedSocket within a pump slice of the user's cancel
// (CancelRequested), except the clean-up's own steps (the replies after an ABOR, sending ABOR
// and QUIT), which are not cut short but take at most kFtpCleanUpLimit each, or
// kFtpCancelledCleanUpLimit after the user's cancel.
class TFtpClient {
  public:
    // passive: this side opens each data connection (EPSV, else PASV) instead of PORT (EPRT over
    // IPv6). stallSeconds more than 0: a retrieval that waits that long for its data connection
    // or its next byte breaks with ETransferBroken "No data arrived for N s.".
    explicit TFtpClient(TFtpClientEvents events, bool passive = false, int stallSeconds = 0);

    bool Connected() const { return FControl && FControl->IsOpen(); }
    // Connects, reads the greeting, logs in, sets binary mode and asks for the system type;
    // on failure closes what it opened and raises.
    void ConnectAndLogin(const TFtpConnectSettings& settings);
    // Sends TYPE I unless the transfer type is binary already.
    void SetBinary();
    // Sends command and returns its reply, whatever its code.
    TFtpReply SendCommand(const std::string& command);
    // Retrieves one file over a new data connection. After a restart the work events count the
    // file's bytes, those before the restart included.
    void Retrieve(const TFtpRetrieval& retrieval);
    // Sends ABOR without waiting for its reply and closes the data connection at once.
    void Abort();
    // Sends QUIT without waiting for its reply and closes the control connection.
    void Quit();

  private:
    TFtpReply Command(const std::string& command, std::initializer_list<int> accepted);
    void Greet(const TFtpConnectSettings& settings);
    void SecureControl();
    void SecureData();
    void LogIn(const std::vector<TFtpLoginStep>& steps);
    bool ServerCanRestart();
    void OpenDataConnection();
    int64_t AskForRestart(const TFtpRetrieval& retrieval, bool tested);
    uint16_t PassivePort();
    void ConnectPassive();
    bool AwaitDataConnection();
    bool ConnectionFollows(const TSocketAddress& server);
    TFtpReceived ReceiveData(TStream& target, int64_t offset, int64_t limit);
    [[noreturn]] void EndOverrun(int64_t expected);
    void FinishTransfer(int64_t received, int64_t expected);

    TFtpClientEvents FEvents;
    bool FPassive;
    int FStallSeconds;
    std::unique_ptr<TFtpTlsContext> FTls;  // set while the session is protected by TLS
    std::unique_ptr<TFtpControlConnection> FControl;
    TFtpDataConnection FData;
    bool FBinary = false;
    std::optional<bool> FCanRestart;  // asked once per client
    bool FAborted = false;            // Abort ran during the current retrieval
};
