#include "protocols/ftp/FtpClient.h"

#include <poll.h>

#include <algorithm>

#include "platform/Exception.h"
#include "protocols/ProtocolBase.h"

namespace {
// The reply code with which a server says it is closing the connection for now.
constexpr int kServiceNotAvailable = 421;

// Most further preliminary replies awaited with the data connection: a server says once or
// twice that the transfer is starting, and one that keeps saying so without end holds the run.
constexpr int kMaxPreliminaryReplies = 100;

// The error of a server that keeps saying the transfer is starting.
std::string TooManyRepliesText() {
    return "The FTP server sent more than " + std::to_string(kMaxPreliminaryReplies) +
           " replies without starting the transfer.";
}

// Raises the reply's text unless its code is one of accepted; a server closing the connection
// breaks what was under way.
const TFtpReply& Expect(const TFtpReply& reply, std::initializer_list<int> accepted) {
    if (std::find(accepted.begin(), accepted.end(), reply.Code) != accepted.end()) return reply;
    if (reply.Code == kServiceNotAvailable) throw ETransferBroken(reply.Text());
    throw Exception(reply.Text());
}

// The bytes a data connection may bring: what the server announced less what the target holds
// already, -1 when the server announced no size.
int64_t DataLimit(int64_t expected, int64_t offset) {
    return expected < 0 ? -1 : std::max<int64_t>(0, expected - offset);
}
}  // namespace

TFtpClient::TFtpClient(TFtpClientEvents events, bool passive, int stallSeconds)
    : FEvents(std::move(events)), FPassive(passive), FStallSeconds(stallSeconds) {}

void TFtpClient::ConnectAndLogin(const TFtpConnectSettings& settings) {
    std::vector<TFtpLoginStep> steps = LoginSteps(settings.Login);
    TFtpSocket socket =
        OpenTcpConnection(settings.Host, settings.Port, FEvents.OnStatus, settings.ConnectLimit);
    FControl = std::make_unique<TFtpControlConnection>(std::move(socket), FEvents.OnSent,
                                                       FEvents.OnReceived);
    try {
        Greet(settings);
        LogIn(steps);
        if (FTls) {
            // Data connections are protected too, their TLS without a buffer of its own.
            Command("PBSZ 0", {200});
            Command("PROT P", {200});
        }
        Command("TYPE I", {200});
        FBinary = true;
        Command("SYST", {200, 215, 500});
    } catch (...) {
        FControl.reset();
        FTls.reset();
        FBinary = false;
        throw;
    }
    FEvents.OnStatus("Connection established");
}

// Reads the server's greeting, with TLS first for implicit TLS and after it for explicit TLS,
// so that no login is sent before the server's certificate has been checked.
void TFtpClient::Greet(const TFtpConnectSettings& settings) {
    FTls.reset();
    if (settings.Tls != TFtpTlsMode::None)
        FTls = std::make_unique<TFtpTlsContext>(settings.Host, settings.CaFile);
    if (settings.Tls == TFtpTlsMode::Implicit) SecureControl();
    Expect(FControl->ReadReply(), {220});
    if (settings.Tls != TFtpTlsMode::Explicit) return;
    Command("AUTH TLS", {234});
    SecureControl();
}

// Makes the control connection's TLS handshake within the connection limit.
void TFtpClient::SecureControl() {
    FEvents.OnStatus("Securing the connection with TLS.");
    FControl->StartTls(*FTls, TFtpWait::UntilConnected(TFtpClock::now() + kFtpConnectLimit));
    FEvents.OnStatus("TLS established.");
}

// Sends the login steps of the connection's proxy kind.
void TFtpClient::LogIn(const std::vector<TFtpLoginStep>& steps) {
    for (const TFtpLoginStep& step : steps) {
        if (!step.IsLogin) {
            SendCommand(step.Command);
        } else if (Command(step.Command, {230, 331}).Code == 331) {
            Command(step.PasswordCommand, {230});
        }
    }
}

void TFtpClient::SetBinary() {
    if (!Connected() || FBinary) return;
    Command("TYPE I", {200});
    FBinary = true;
}

TFtpReply TFtpClient::SendCommand(const std::string& command) {
    if (!FControl) throw EIdNotConnected();
    FControl->Send(command);
    return FControl->ReadReply();
}

// Sends command and raises the reply's text unless its code is one of accepted.
TFtpReply TFtpClient::Command(const std::string& command, std::initializer_list<int> accepted) {
    return Expect(SendCommand(command), accepted);
}

// Whether the server takes REST; asked with "REST 1" and undone with "REST 0", once per client.
bool TFtpClient::ServerCanRestart() {
    if (!FCanRestart) {
        FCanRestart = SendCommand("REST 1").Code == 350;
        SendCommand("REST 0");
    }
    return *FCanRestart;
}

void TFtpClient::Retrieve(const TFtpRetrieval& retrieval) {
    if (!FControl) throw EIdNotConnected();
    FAborted = false;
    // The once-only test of restarts comes before the transfer's own commands.
    const bool tested = retrieval.Restart == TFtpRestart::IfOffered && ServerCanRestart();
    FEvents.OnStatus("Starting FTP transfer");
    try {
        OpenDataConnection();
        const int64_t offset = AskForRestart(retrieval, tested);
        Command("RETR " + retrieval.Path, {125, 150, 154});
        TFtpReceived received;
        if (AwaitDataConnection()) {
            if (FTls) SecureData();
            const int64_t limit = DataLimit(retrieval.ExpectedSize, offset);
            received = ReceiveData(retrieval.Target, offset, limit);
        }
        if (received.Overrun) EndOverrun(retrieval.ExpectedSize);
        FinishTransfer(offset + received.Count, retrieval.ExpectedSize);
    } catch (const Exception&) {
        FData.Close();
        // After our abort the server's answers no longer matter: the retrieval just ends.
        if (FAborted) throw EIdClosedSocket();
        throw;
    }
}

// Readies the data connection: announced with PORT, or made to the server's passive port.
void TFtpClient::OpenDataConnection() {
    if (FPassive) {
        ConnectPassive();
    } else {
        const TSocketAddress local = FControl->LocalAddress();
        const uint16_t port = FData.Listen(local);
        // PORT speaks IPv4 only; over IPv6 the extended form names the address.
        if (local.IsIPv6())
            Command("EPRT " + EprtArgument(local.HostText(), port), {200});
        else
            Command("PORT " + PortArgument(local.IPv4(), port), {200});
    }
}

// Asks the server to start the file at the target's position as the retrieval's restart mode
// says (tested: the server passed the test of restarts) and returns the offset at which the
// data will start.
int64_t TFtpClient::AskForRestart(const TFtpRetrieval& retrieval, bool tested) {
    const int64_t position = retrieval.Target.Position();
    const std::string command = "REST " + std::to_string(position);
    if (retrieval.Restart == TFtpRestart::IfOffered && tested) {
        Command(command, {350});
        return position;
    }
    if (retrieval.Restart != TFtpRestart::OrFromZero || position == 0) return 0;
    const TFtpReply reply = SendCommand(command);
    if (reply.Code == 350) return position;
    FEvents.OnStatus("The server does not restart at byte " + std::to_string(position) +
                     "; the file comes whole.");
    retrieval.Target.SetSize(0);
    retrieval.Target.SetPosition(0);
    return 0;
}

// The data port the server opens for a passive transfer: EPSV, or over IPv4 PASV when EPSV is
// refused (PASV names IPv4 addresses only).
uint16_t TFtpClient::PassivePort() {
    TFtpReply reply = SendCommand("EPSV");
    int port = ParseEpsvPort(reply);
    if (reply.Code != 229 && FControl->PeerAddress().IsIPv6()) throw Exception(reply.Text());
    if (reply.Code != 229) port = ParsePasvPort(reply = Command("PASV", {227}));
    if (port < 0) throw Exception("The server's passive reply names no port: " + reply.Text());
    return static_cast<uint16_t>(port);
}

// Connects the data connection to the server's passive port at the address the control
// connection goes to, whatever address a PASV reply names: no server may send this side
// elsewhere. The control connection is read meanwhile, where a reply means the server has
// given up on the transfer.
void TFtpClient::ConnectPassive() {
    TSocketAddress server = FControl->PeerAddress();
    server.SetPort(PassivePort());
    FData.StartConnect(server);
    TFtpWait wait = TFtpWait::UntilConnected(TFtpClock::now() + kFtpConnectLimit);
    while (!FData.TryFinishConnect()) {
        if (FControl->PeekReply()) throw Exception(FControl->ReadReply().Text());
        if (!WaitForAny({{FData.Socket(), POLLOUT}, {FControl->Socket(), POLLIN}}, wait))
            throw EIdClosedSocket();
    }
}

// Waits for the server's data connection (passive mode: for its first data or its end) while
// reading the control connection, where a final reply means the server has given up on the
// transfer (its text is the error) and a closed connection that it has gone. False when Abort
// ran meanwhile.
bool TFtpClient::AwaitDataConnection() {
    const TSocketAddress server = FControl->PeerAddress();
    // Over TLS this side speaks first on a passive connection: it is ready once connected.
    auto arrived = [&] {
        if (FPassive) return FTls != nullptr || FData.HasData();
        return FData.TryAccept(server);
    };
    const TFtpSocket& awaited = FPassive ? FData.Socket() : FData.Listener();
    for (int preliminary = 0;;) {
        if (arrived()) return true;
        if (const TFtpReply* reply = FControl->PeekReply()) {
            // A connection that came with the final reply still counts; the reply is then the
            // transfer's final one. In passive mode a success reply may overtake the data's end.
            bool success = reply->Code >= 200 && reply->Code < 300;
            if (reply->Code >= 200 && (arrived() || (FPassive && success))) return true;
            // Through a relay or a proxy a success reply may overtake the server's connection
            // in active mode too: it gets a moment to come.
            if (success && !FPassive && ConnectionFollows(server)) return true;
            TFtpReply taken = FControl->ReadReply();
            if (taken.Code >= 200) throw Exception(taken.Text());
            if (++preliminary > kMaxPreliminaryReplies) throw Exception(TooManyRepliesText());
            continue;
        }
        try {
            if (!WaitForAny({{awaited, POLLIN}, {FControl->Socket(), POLLIN}},
                            TFtpWait::ForData(FStallSeconds)))
                return false;
        } catch (const ETransferBroken&) {
            // A passive connection's first bytes may be fewer than poll waits for.
            if (FPassive && BytesWaiting(FData.Socket())) return true;
            throw;
        }
    }
}

// Makes the data connection's TLS handshake while reading the control connection, where a
// final reply means the server has given up on the transfer (its text is the error).
void TFtpClient::SecureData() {
    FData.StartTls(*FTls);
    const TFtpWait wait = TFtpWait::ForData(FStallSeconds);
    for (int preliminary = 0; !FData.TryFinishTls();) {
        if (FControl->PeekReply()) {
            const TFtpReply taken = FControl->ReadReply();
            if (taken.Code >= 200) throw Exception(taken.Text());
            if (++preliminary > kMaxPreliminaryReplies) throw Exception(TooManyRepliesText());
        }
        if (!WaitForAny({{FData.Socket(), FData.TlsAwaitedEvents()}, {FControl->Socket(), POLLIN}},
                        wait))
            throw EIdClosedSocket();
    }
}

// Whether the server's data connection in active mode comes within kFtpCleanUpLimit of the
// success reply that overtook it; false also when Abort closed the listener meanwhile.
bool TFtpClient::ConnectionFollows(const TSocketAddress& server) {
    const TFtpWait wait = TFtpWait::UntilConnected(TFtpClock::now() + kFtpCleanUpLimit);
    try {
        while (!FData.TryAccept(server))
            if (!WaitForSocket(FData.Listener(), POLLIN, wait)) return false;
        return true;
    } catch (const EConnectFailed&) {
        return false;
    }
}

// Reads the data connection into target between the work-begin and work-end events, keeping no
// more than limit bytes (-1: no limit); the work events count from offset, where the data starts
// in the file.
TFtpReceived TFtpClient::ReceiveData(TStream& target, int64_t offset, int64_t limit) {
    FEvents.OnWorkBegin(0);
    TFtpReceived received;
    const TFtpWorkEvent work = [this, offset](int64_t count) { FEvents.OnWork(offset + count); };
    try {
        received = FData.Receive(target, work, limit, FStallSeconds);
    } catch (...) {
        FEvents.OnWorkEnd();
        throw;
    }
    FEvents.OnWorkEnd();
    return received;
}

// Ends a retrieval whose server sent more than it announced: the final reply it sends once the
// data connection is closed under it is read within the clean-up limit, whatever it says, so
// that it is not taken for the reply to a later command.
void TFtpClient::EndOverrun(int64_t expected) {
    try {
        FControl->ReadReply(TFtpWait::ForCleanUp());
    } catch (const Exception&) {
    }
    throw Exception("The transfer sent more than the " + std::to_string(expected) +
                    " bytes announced.");
}

// Reads the final reply of a retrieval; a transfer the server broke off or cut short is an
// error unless this side aborted it.
void TFtpClient::FinishTransfer(int64_t received, int64_t expected) {
    FEvents.OnStatus("Transfer complete");
    // After our ABOR the replies are part of the clean-up: bounded, and not ended by the cancel.
    TFtpWait wait = FAborted ? TFtpWait::ForCleanUp() : TFtpWait();
    TFtpReply reply = Expect(FControl->ReadReply(wait), {225, 226, 250, 426, 450});
    if (reply.Code == 426 || reply.Code == 450) {
        // Only an ABOR of ours makes the server send a second reply after this one.
        if (!FAborted) throw ETransferBroken(reply.Text());
        Expect(FControl->ReadReply(wait), {226, 225});
        FEvents.OnStatus("Transfer aborted");
        return;
    }
    if (!FAborted && expected >= 0 && received < expected) {
        throw ETransferBroken("The transfer ended after " + std::to_string(received) + " of " +
                              std::to_string(expected) + " bytes.");
    }
}

void TFtpClient::Abort() {
    FAborted = true;
    if (Connected()) {
        // A control connection that fails here fails the next read as well; the cancel goes on.
        try {
            FControl->Send("ABOR", TFtpWait::ForCleanUp());
        } catch (const Exception&) {
        }
    }
    FData.Close();
}

void TFtpClient::Quit() {
    if (!FControl) return;
    FEvents.OnStatus("Disconnecting.");
    if (FControl->IsOpen()) {
        // The server may have gone already; closing is all that is left to do either way.
        try {
            FControl->Send("QUIT", TFtpWait::ForCleanUp());
        } catch (const Exception&) {
        }
    }
    FControl.reset();
    FTls.reset();
    FBinary = false;
    FEvents.OnStatus("Disconnected.");
}
