// TDMP_FTP against a scripted server: the exact commands of each login and retrieval, the
// replies that must fail a step, the abort, and the events reaching the window.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/Pump.h"
#include "protocols/ftp/FtpConnect.h"
#include "protocols/ftp/ProtocolFTP.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/protocols/test_ftp_support.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/TempFolder.h"

namespace {
const char* const kFileName = kFtpFileName;

// The window's part in a cancel: once due() says so, the user confirms the cancel, which aborts
// a running transfer and then sets the cancel flag that every wait asks about.
class WindowCancel {
  public:
    // Both callbacks capture this object, and the settings they displace are kept for the
    // destructor. The condition is moved into FDue before the hook that calls it is installed.
    // Installing changes the process-wide pump hook and cancel query, so create the object just
    // before the wait it is to end.
    WindowCancel(TDMP_FTP& ftp, std::function<bool()> due) : FFtp(ftp), FDue(std::move(due)) {
        // The hook may run many times during one wait. Until FDue answers true it does nothing,
        // and after the cancel the first test makes it return at once, so FDue is not asked again.
        // The flag is set after Abort returns, so whatever Abort does itself runs while the cancel
        // query still answers false.
        FPreviousHook = SetPumpHook([this] {
            if (FCancelled || !FDue()) return;
            if (FFtp.TransferActive) FFtp.Abort();
            FCancelled = true;
            FAt = TFtpClock::now();
        });
        FPreviousQuery = SetCancelQuery([this] { return FCancelled; });
    }
    ~WindowCancel() {
        // The installed lambdas point into this object and must be gone before it is. What was
        // there before comes back, so nested cancels have to end in the reverse order of their
        // creation, as scoped locals do.
        SetCancelQuery(FPreviousQuery);
        SetPumpHook(FPreviousHook);
    }
    // The hook and the query hold the address of this one object. A copy would not be the one they
    // set, and its destructor would put the previous hooks back while the original still needs its
    // own.
    WindowCancel(const WindowCancel&) = delete;
    WindowCancel& operator=(const WindowCancel&) = delete;

    bool Cancelled() const { return FCancelled; }
    // Seconds since the cancel.
    double SecondsSince() const {
        // Meaningful only once Cancelled() is true: before that FAt still holds the clock's epoch.
        // The tests therefore assert Cancelled() before they compare this value.
        return std::chrono::duration<double>(TFtpClock::now() - FAt).count();
    }

  private:
    TDMP_FTP& FFtp;
    std::function<bool()> FDue;
    bool FCancelled = false;
    TFtpClock::time_point FAt;
    TPumpHook FPreviousHook;
    TCancelQuery FPreviousQuery;
};

// A cancel after ten seconds, so that a wait that never ends fails its test instead of hanging.
std::function<bool()> AfterTenSeconds() {
    // The ten seconds run from the call of this function, not from the first time the condition is
    // asked, because the start is captured when the lambda is made. Call it right where the
    // guarded wait begins.
    return
        [start = TFtpClock::now()] { return TFtpClock::now() - start > std::chrono::seconds(10); };
}

// The client keeps working with host, so host is declared before ftp and outlives it. The server
// is not started here: a test first sets Replies, Mode or FileData and then calls Start().
// GoogleTest builds a new fixture for each test, so no script or event list carries over.
class FtpConversation : public ::testing::Test {
  protected:
    FakeProtocolHost host;
    ScriptedFtpServer server;
    TDMP_FTP ftp{host};
    TTempFolder temp;
};
}  // namespace

// --- Logins of each proxy kind ---------------------------------------------------------------

struct LoginCase {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores. The same holds for the name field of the other case structs below.
    const char* name;
    uint8_t kind;
    bool proxyServerSet;  // ProxyServer names the scripted server; else it is empty
    const char* proxyUser;
    const char* proxyPassword;
    std::vector<std::string> login;  // "{host}": the site's host as the login names it
};

class FtpProxyLogin : public ::testing::TestWithParam<LoginCase> {};

TEST_P(FtpProxyLogin, SendsTheKindsCommandsToTheRightServer) {
    const LoginCase& c = GetParam();
    ScriptedFtpServer server;
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TOurSite site = SiteOn(server);
    site.ProxyFtpType = c.kind;
    site.ProxyUser = c.proxyUser;
    site.ProxyPassword = c.proxyPassword;
    // A proxy kind without a proxy server connects straight to the site, yet keeps the kind's form
    // of login: kind 1 then still sends the user name with the host after it.
    bool viaProxy = c.kind != 0 && c.proxyServerSet;
    std::string loginHost = viaProxy ? "ftp.example.org" : "127.0.0.1";
    // The site's address is one the test must not contact, so the login can only succeed if the
    // client went to the proxy. The port is there to show that the login commands name the host
    // without it.
    if (viaProxy) site.Host = "ftp.example.org:2121";
    // With kind 0 the proxy fields are there but must not be used: nothing listens on port 1.
    site.ProxyServer = c.proxyServerSet ? "127.0.0.1" : "";
    site.ProxyPort = c.kind == 0 ? 1 : server.Port();

    ftp.Connect(site);

    std::vector<std::string> expected;
    for (std::string line : c.login) {
        size_t at = line.find("{host}");
        // The 6 is the length of "{host}". One replacement is enough because no line of the table
        // holds the placeholder twice.
        if (at != std::string::npos) line.replace(at, 6, loginHost);
        expected.push_back(line);
    }
    // Whatever the kind, a finished login is followed by these two commands, so the rows list only
    // what comes before them.
    expected.insert(expected.end(), {"TYPE I", "SYST"});
    EXPECT_EQ(server.Commands(), expected);
    ftp.Disconnect();
}

// Kinds 1, 2, 3 and 5 log in to the proxy first, but leave that step out when the proxy user is
// empty. Kind 4 folds both logins into one: user anna and proxy user pu give "USER
// anna@pu@{host}", passwords abc and pp give "PASS abc@pp". With an empty proxy password the "@"
// goes too, leaving "PASS abc".
INSTANTIATE_TEST_SUITE_P(
    Kinds, FtpProxyLogin,
    ::testing::Values(
        LoginCase{"none", 0, true, "pu", "pp", {"USER anna", "PASS abc"}},
        LoginCase{"user_site",
                  1,
                  true,
                  "pu",
                  "pp",
                  {"USER pu", "PASS pp", "USER anna@{host}", "PASS abc"}},
        LoginCase{"user_site_no_proxy_login", 1, true, "", "", {"USER anna@{host}", "PASS abc"}},
        LoginCase{"user_site_no_proxy_server", 1, false, "", "", {"USER anna@{host}", "PASS abc"}},
        LoginCase{"site",
                  2,
                  true,
                  "pu",
                  "pp",
                  {"USER pu", "PASS pp", "SITE {host}", "USER anna", "PASS abc"}},
        LoginCase{"open",
                  3,
                  true,
                  "pu",
                  "pp",
                  {"USER pu", "PASS pp", "OPEN {host}", "USER anna", "PASS abc"}},
        LoginCase{"user_pass", 4, true, "pu", "pp", {"USER anna@pu@{host}", "PASS abc@pp"}},
        LoginCase{
            "user_pass_no_proxy_password", 4, true, "pu", "", {"USER anna@pu@{host}", "PASS abc"}},
        LoginCase{
            "transparent", 5, true, "pu", "pp", {"USER pu", "PASS pp", "USER anna", "PASS abc"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 230 in answer to USER means that the login is complete, where 331 would ask for a password.
// PASS must then be left out and the client goes straight on to TYPE.
TEST_F(FtpConversation, UserAcceptedAtOnceNeedsNoPassword) {
    server.Replies["USER"] = "230 Welcome, no password needed.";
    server.Start();
    ftp.Connect(SiteOn(server));
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER anna", "TYPE I", "SYST"}));
}

TEST_F(FtpConversation, SecondConnectWhileConnectedDoesNothing) {
    server.Start();
    ftp.Connect(SiteOn(server));
    ftp.Connect(SiteOn(server));
    EXPECT_EQ(server.Sessions(), 1);
    // The four commands are USER, PASS, TYPE and SYST of the first login. A second login, even
    // over the same connection, would raise the count.
    EXPECT_EQ(server.Commands().size(), 4u);
}

namespace {
// The error of a reply that runs past the limits of one reply.
const std::string kReplyTooLong = "The FTP server sent a reply of more than 1000 lines or 256 KiB.";

// text, count times over.
std::string Repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}
}  // namespace

// --- Connect failures --------------------------------------------------------------------------

struct ConnectFailure {
    const char* name;
    const char* verb;  // "" for the greeting
    std::string reply;
    std::string message;
    const char* endlessPiece = nullptr;  // sent without end after the reply, if any
};

class FtpConnectFailure : public ::testing::TestWithParam<ConnectFailure> {};

// Each row makes one step of Connect fail and checks the error text, then that the client fell
// back to the unconnected state: Disconnect stays silent and a command raises EIdNotConnected. A
// half-open control connection left behind would show in one of the two.
TEST_P(FtpConnectFailure, FailsWithTheServersTextAndLeavesNothingOpen) {
    const ConnectFailure& c = GetParam();
    ScriptedFtpServer server;
    // An empty verb stands for the greeting, which the server sends unasked and which therefore
    // has no entry in Replies. The same empty string in EndlessAfter makes the endless pieces
    // follow the greeting.
    if (*c.verb)
        server.Replies[c.verb] = c.reply;
    else
        server.Greeting = c.reply;
    if (c.endlessPiece) {
        server.EndlessAfter = c.verb;
        server.EndlessPiece = c.endlessPiece;
    }
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host);

    EXPECT_EQ(ErrorOf([&] { ftp.Connect(SiteOn(server)); }), c.message);
    // The number is read after the failure instead of being fixed, because the rows fail at
    // different steps: a bad greeting ends things before USER, a bad SYST reply after four
    // commands.
    size_t commandsAfterFailure = server.Commands().size();
    ftp.Disconnect();  // nothing is open, so nothing is sent
    EXPECT_EQ(server.Commands().size(), commandsAfterFailure);
    EXPECT_THROW(ftp.GetFileSize(kFileName), EIdNotConnected);
}

// A refusal's message drops the reply code from each line and joins the lines with a line feed.
// For the size limit, 17 lines of 16002 bytes make 272034, past 262144, while 16 would make only
// 256032. The lines stay shorter than the 20000 characters that trip the line limit. The endless
// greeting adds 26 bytes a line, so there the 1000 lines are reached long before 256 KiB.
INSTANTIATE_TEST_SUITE_P(
    Replies, FtpConnectFailure,
    ::testing::Values(
        ConnectFailure{"greeting_not_220", "", "421 Too many users.", "Too many users."},
        ConnectFailure{"user_refused", "USER", "530 Not allowed.", "Not allowed."},
        ConnectFailure{"failing_login", "PASS", "530 Login incorrect.", "Login incorrect."},
        ConnectFailure{"type_refused", "TYPE", "504 Type not implemented.",
                       "Type not implemented."},
        ConnectFailure{"multi_line_refusal", "PASS", "530-Login incorrect.\r\n530 Try again.",
                       "Login incorrect.\nTry again."},
        ConnectFailure{"reply_line_too_long", "SYST", "215 " + std::string(20000, 'x'),
                       "Max line length exceeded."},
        ConnectFailure{"endless_multi_line_greeting", "", "220-Welcome", kReplyTooLong,
                       " and more of the welcome\r\n"},
        ConnectFailure{
            "multi_line_reply_past_256_KiB", "SYST",
            "215-System\r\n" + Repeated(std::string(16000, 's') + "\r\n", 17) + "215 UNIX",
            kReplyTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

// SYST is only informative, so a refusal is tolerated, unlike one of TYPE in the table above. A
// SYST reply that breaks the limits on length still fails the connect.
TEST_F(FtpConversation, SystRefusalStillConnects) {
    server.Replies["SYST"] = "500 SYST not understood.";
    server.Start();
    EXPECT_NO_THROW(ftp.Connect(SiteOn(server)));
}

// A value that goes into a command line must not be able to end that line. Login values and the
// proxy kind are checked before a connection is opened, hence no session at all, and a path is
// checked before its SIZE command is sent.
TEST_F(FtpConversation, RefusedValuesNeverReachTheServer) {
    server.Start();
    TOurSite site = SiteOn(server);
    site.ProxyFtpType = 6;
    EXPECT_EQ(ErrorOf([&] { ftp.Connect(site); }), "Command not supported.");
    site.ProxyFtpType = 0;
    // Sent as it stands, this user name would reach the server as two commands, USER anna and DELE
    // important.
    site.User = "anna\r\nDELE important";
    EXPECT_NE(ErrorOf([&] { ftp.Connect(site); }).find("user name"), std::string::npos);
    site.User = "anna";
    // The length is given because the text contains a NUL: built from the literal alone, the
    // string would end after "abc" and the check would have nothing to refuse.
    site.Password = std::string("abc\0x", 5);
    EXPECT_NE(ErrorOf([&] { ftp.Connect(site); }).find("password"), std::string::npos);
    EXPECT_EQ(server.Sessions(), 0);

    ftp.Connect(SiteOn(server));
    std::string error = ErrorOf([&] { ftp.DownloadFile("a\nDELE b", temp / "x"); });
    EXPECT_NE(error.find("path"), std::string::npos) << error;
    EXPECT_EQ(server.CommandsFrom("SIZE"), std::vector<std::string>{});
}

// The part after the colon is parsed as a port while the address is still being worked out, so a
// typing error shows up as a number error and not as a failed connection.
TEST_F(FtpConversation, BadPortInHostFailsBeforeAnyConnection) {
    server.Start();
    TOurSite site = SiteOn(server);
    site.Host = "127.0.0.1:21x";
    EXPECT_EQ(ErrorOf([&] { ftp.Connect(site); }), "'21x' is not a valid integer value");
    EXPECT_EQ(server.Sessions(), 0);
}

// --- Traffic in the debug list -----------------------------------------------------------------

TEST_F(FtpConversation, DebugListGetsRawTrafficAndStatusesUnmasked) {
    server.Start();
    ftp.Connect(SiteOn(server));
    ftp.Disconnect();
    const std::vector<std::string>& lines = host.DebugLines;
    // Traffic is logged as it went over the wire, with its CR LF, while status lines have no line
    // end. "Connected." refers to the TCP connection and so precedes the greeting; "Connection
    // established" follows the whole login. No reply to QUIT appears in the list.
    std::vector<std::string> expected = {
        "STATUS: Connecting to 127.0.0.1.",
        "STATUS: Connected.",
        "<<- 220 Scripted server ready\r\n",
        "->> USER anna\r\n",
        "<<- 331 Password required.\r\n",
        "->> PASS abc\r\n",  // masking is the window's business
        "<<- 230 Logged in.\r\n",
        "->> TYPE I\r\n",
        "<<- 200 Type set to I.\r\n",
        "->> SYST\r\n",
        "<<- 215 UNIX Type: L8\r\n",
        "STATUS: Connection established",
        "STATUS: Disconnecting.",
        "->> QUIT\r\n",
        "STATUS: Disconnected.",
    };
    EXPECT_EQ(lines, expected);
}

// A name adds the resolving line before the connecting one, and the latter shows the address
// found, not the name. With a literal address, as in the test above, the list starts with the
// connecting line.
TEST_F(FtpConversation, HostNameIsResolvedWithStatus) {
    server.Start();
    TOurSite site = SiteOn(server);
    site.Host = "localhost:" + std::to_string(server.Port());
    ftp.Connect(site);
    ASSERT_GE(host.DebugLines.size(), 2u);
    EXPECT_EQ(host.DebugLines[0], "STATUS: Resolving hostname localhost.");
    EXPECT_EQ(host.DebugLines[1], "STATUS: Connecting to 127.0.0.1.");
}

// --- Sizes -------------------------------------------------------------------------------------

TEST_F(FtpConversation, GetFileSizeReadsTheSizeReply) {
    server.Start();
    ftp.Connect(SiteOn(server));
    // Some servers put words between the code and the number, so the size must be found behind
    // them. A refusal is not an error here: it gives -1, which the caller has to treat as unknown.
    for (auto [reply, size] : std::vector<std::pair<std::string, int64_t>>{
             {"213 12345", 12345}, {"213 bytes 12345", 12345}, {"550 No such file.", -1}}) {
        server.Replies["SIZE"] = reply;
        EXPECT_EQ(ftp.GetFileSize(kFileName), size) << reply;
    }
    EXPECT_EQ(server.CommandsFrom("SIZE").front(), "SIZE DovazuVizu/" + std::string(kFileName));
}

// A refusal, a number of 2 to the 32nd and a reply with no number all count as an unknown size.
// The check comes before the local file is created, before RETR and before the first progress
// event, and the test looks at all three.
TEST_F(FtpConversation, UnknownSizeRefusesTheDownloadBeforeAnythingIsWritten) {
    server.Start();
    ftp.Connect(SiteOn(server));
    for (std::string reply : {"550 No such file.", "213 4294967296", "213 unknown"}) {
        server.Replies["SIZE"] = reply;
        std::string local = temp / "never.lzh";
        EXPECT_EQ(ErrorOf([&] { ftp.DownloadFile(kFileName, local); }),
                  "Unknown file size Source/Source3/Source_3.lzh");
        TMemoryStream stream;
        EXPECT_EQ(ErrorOf([&] { ftp.DownloadStream(kFileName, stream); }),
                  "Unknown file size Source/Source3/Source_3.lzh");
        EXPECT_NE(::access(local.c_str(), F_OK), 0) << reply;
    }
    for (const std::string& c : server.Commands()) EXPECT_EQ(c.rfind("RETR", 0), std::string::npos);
    EXPECT_TRUE(host.Events.empty());
}

// --- Retrievals --------------------------------------------------------------------------------

struct PathCase {
    const char* name;
    const char* directory;
    const char* remoteFolder;
    std::string path;
};

class FtpDownloadPath : public ::testing::TestWithParam<PathCase> {};

// The path sent is the host's directory, its remote folder and the file name, joined by slashes,
// and the same path serves SIZE and RETR. Port numbers differ from run to run, so they are
// replaced by p1 and p2 before comparing.
TEST_P(FtpDownloadPath, DownloadsIntoTheLocalFileWithProgress) {
    const PathCase& c = GetParam();
    ScriptedFtpServer server;
    server.FileData = PatternBytes(100000);
    server.Start();
    FakeProtocolHost host;
    host.Directory = c.directory;
    host.RemoteFolder = c.remoteFolder;
    TDMP_FTP ftp(host);
    TTempFolder temp;
    std::string local = temp / "Source_3.lzh";
    // The old file is longer than the 100000 bytes to come: if it were overwritten without being
    // cut, a tail of 'o' would remain. The unnamed stream is closed at the end of this statement,
    // so the content is on disk before the download starts.
    std::ofstream(local) << std::string(300000, 'o');  // an existing file is replaced

    ftp.Connect(SiteOn(server));
    ftp.DownloadFile(kFileName, local);

    EXPECT_EQ(FileBytes(local), server.FileData);
    EXPECT_EQ(
        WithoutPortNumbers(server.CommandsFrom("SIZE")),
        (std::vector<std::string>{"SIZE " + c.path, "PORT 127,0,0,1,p1,p2", "RETR " + c.path}));
    // Progress: the SIZE value as total, running counts in reads of at most 8192 bytes, one end.
    const std::vector<std::string>& events = host.Events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "begin 100000");
    EXPECT_EQ(events[events.size() - 2], "update 100000");
    EXPECT_EQ(events.back(), "end");
    int64_t previous = 0;
    // Looks at the updates between the first and the last event; substr(7) skips "update ". The
    // counts are running totals, so they must grow each time. At 8192 bytes or fewer a step,
    // 100000 bytes take at least 13 updates.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        int64_t count = std::stoll(events[i].substr(7));
        EXPECT_GT(count, previous);
        EXPECT_LE(count - previous, 8192);
        previous = count;
    }
    EXPECT_FALSE(ftp.TransferActive);
}

// Empty folder names must add no slash: a path starting with one would mean the server's root
// instead of the login folder.
INSTANTIATE_TEST_SUITE_P(Paths, FtpDownloadPath,
                         ::testing::Values(PathCase{"site_folder", "pub", "DovazuVizu",
                                                    "pub/DovazuVizu/Source/Source3/Source_3.lzh"},
                                           PathCase{"empty_product_directory", "", "",
                                                    "Source/Source3/Source_3.lzh"}),
                         [](const auto& info) { return std::string(info.param.name); });

class FtpDownloadSize : public ::testing::TestWithParam<size_t> {};

// Received bytes reach the file in gathered writes; whatever the size, the file comes out whole.
TEST_P(FtpDownloadSize, LocalFileEqualsTheServersFile) {
    ScriptedFtpServer server;
    server.FileData = PatternBytes(GetParam());
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TTempFolder temp;
    std::string local = temp / "Source_3.lzh";
    ftp.Connect(SiteOn(server));
    ftp.DownloadFile(kFileName, local);

    std::string received = FileBytes(local);
    EXPECT_EQ(received.size(), server.FileData.size());
    // Compared as a bool so that a failure does not print both files, which can be megabytes long.
    EXPECT_TRUE(received == server.FileData);
}

// The sizes sit around the edges of reading and gathering: nothing at all, one byte short of a
// read of 8192, exactly one read, sixteen reads, and 3158073 bytes, which is several megabytes and
// no multiple of 8192, so a remainder is left to write at the end.
INSTANTIATE_TEST_SUITE_P(Sizes, FtpDownloadSize,
                         ::testing::Values(0, 8191, 8192, 131072, (3 << 20) + 12345));

// A host that ends the retrieval from its progress update once a megabyte has been counted.
class StoppingHost : public FakeProtocolHost {
  public:
    std::function<void()> Stop;
    void ProgressUpdate(int64_t done) override {
        FakeProtocolHost::ProgressUpdate(done);
        // The update is recorded by the base class first, so the last event counts the bytes of
        // this very update. Stop is emptied before it runs and so runs once, even when it throws
        // or causes further updates. With reads of at most 8192 bytes, 1048576 bytes are reached
        // no sooner than the 128th update.
        if (done >= (1 << 20) && Stop) std::exchange(Stop, nullptr)();
    }
};

struct EarlyEnd {
    const char* name;
    bool cancel;  // Abort, as the window's cancel does; else the update fails
    std::string message;
};

class FtpEarlyEnd : public ::testing::TestWithParam<EarlyEnd> {};

// Bytes that have been counted but are still waiting to be written must reach the file however the
// retrieval ends. The file's length is therefore compared with the last progress count, once after
// an abort and once after an exception.
TEST_P(FtpEarlyEnd, LocalFileHoldsExactlyTheBytesCounted) {
    const EarlyEnd& c = GetParam();
    ScriptedFtpServer server;
    server.Mode = ScriptedFtpServer::DataMode::Endless;
    // The announced size lies far above the megabyte at which the host stops the transfer, so the
    // check for too much data cannot end it first.
    server.Replies["SIZE"] = "213 1000000000";
    server.Replies["ABOR"] = "226 Abort successful.";
    server.Start();
    StoppingHost host;
    TDMP_FTP ftp(host);
    // An exception from the progress update leaves DownloadFile as its error, whereas an abort by
    // this side ends it quietly, which is why the cancel row expects an empty message.
    host.Stop = [&] {
        if (!c.cancel) throw Exception("Window gone.");
        ftp.Abort();
    };
    TTempFolder temp;
    std::string local = temp / "big";
    ftp.Connect(SiteOn(server));

    EXPECT_EQ(ErrorOf([&] { ftp.DownloadFile(kFileName, local); }), c.message);
    // Searched from the back, because other events may follow the last update.
    auto lastUpdate = std::find_if(host.Events.rbegin(), host.Events.rend(),
                                   [](auto& e) { return e.rfind("update ", 0) == 0; });
    ASSERT_NE(lastUpdate, host.Events.rend());
    std::string received = FileBytes(local);
    EXPECT_EQ(std::to_string(received.size()), lastUpdate->substr(7));
    EXPECT_EQ(received.find_first_not_of('e'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Endings, FtpEarlyEnd,
                         ::testing::Values(EarlyEnd{"cancel", true, ""},
                                           EarlyEnd{"failing_update", false, "Window gone."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpConversation, LocalFileThatCannotBeCreatedFailsBeforeTheRetrieval) {
    server.FileData = "data";
    server.Start();
    ftp.Connect(SiteOn(server));
    EXPECT_EQ(ErrorOf([&] { ftp.DownloadFile(kFileName, "/no-such-folder/x.lzh"); }),
              "Cannot create file \"/no-such-folder/x.lzh\". No such file or directory");
    // The commands from SIZE on are SIZE alone: the file is created after the size is known but
    // before a data connection is arranged, so the server never starts sending.
    EXPECT_EQ(server.CommandsFrom("SIZE").size(), 1u);
}

struct BrokenTransfer {
    const char* name;
    const char* sizeReply;  // "" for the true size
    const char* retrReply;  // "" to serve the file
    const char* finalReply;
    std::string message;
};

class FtpBrokenTransfer : public ::testing::TestWithParam<BrokenTransfer> {};

// The same failure is provoked twice on one connection, into a file and into a stream. The second
// run gets the right message only if the first has read its replies to the end.
TEST_P(FtpBrokenTransfer, IsAnErrorWhenThisSideDidNotAbort) {
    const BrokenTransfer& c = GetParam();
    ScriptedFtpServer server;
    server.FileData = PatternBytes(50);
    if (*c.sizeReply) server.Replies["SIZE"] = c.sizeReply;
    if (*c.retrReply) server.Replies["RETR"] = c.retrReply;
    server.FinalReply = c.finalReply;
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TTempFolder temp;
    ftp.Connect(SiteOn(server));

    EXPECT_EQ(ErrorOf([&] { ftp.DownloadFile(kFileName, temp / "a"); }), c.message);
    TMemoryStream stream;
    EXPECT_EQ(ErrorOf([&] { ftp.DownloadStream(kFileName, stream); }), c.message);
    EXPECT_FALSE(ftp.TransferActive);
    // A begun progress display must be ended even when the transfer fails. Comparing the counts
    // also suits a refused RETR, where there need be neither a beginning nor an end.
    EXPECT_EQ(std::count(host.Events.begin(), host.Events.end(), "end"),
              std::count_if(host.Events.begin(), host.Events.end(),
                            [](const std::string& e) { return e.rfind("begin", 0) == 0; }));
}

// The server's final reply decides even when all bytes came: its text becomes the error. The
// reverse holds too, as a 226 does not help when only 50 of the 100 announced bytes arrived.
INSTANTIATE_TEST_SUITE_P(
    Endings, FtpBrokenTransfer,
    ::testing::Values(
        BrokenTransfer{"server_426", "", "", "426 Connection closed; transfer aborted.",
                       "Connection closed; transfer aborted."},
        BrokenTransfer{"server_450", "", "", "450 File unavailable.", "File unavailable."},
        BrokenTransfer{"short_data", "213 100", "", "226 Transfer complete.",
                       "The transfer ended after 50 of 100 bytes."},
        BrokenTransfer{"final_reply_unexpected", "", "", "552 Exceeded storage allocation.",
                       "Exceeded storage allocation."},
        BrokenTransfer{"retr_refused", "", "550 Permission denied.", "", "Permission denied."}),
    [](const auto& info) { return std::string(info.param.name); });

// The cancel flag is set by then, as the window sets it: it must not cut the ABOR's replies short.
TEST_F(FtpConversation, CancelDuringRetrievalEndsQuietlyAfter426And226) {
    server.Mode = ScriptedFtpServer::DataMode::Endless;
    server.Replies["SIZE"] = "213 1000000000";
    server.Replies["ABOR"] = "226 Abort successful.";
    server.AbortedReplyDelay = std::chrono::milliseconds(300);  // the client waits for it
    server.Start();
    ftp.Connect(SiteOn(server));
    std::string error;
    {
        // More than three events mean that the transfer is well under way, so the abort meets
        // flowing data. The block removes the cancel again before Disconnect, so the flag is no
        // longer set when QUIT is sent.
        WindowCancel cancel(ftp, [&] { return ftp.TransferActive && host.Events.size() > 3; });
        error = ErrorOf([&] { ftp.DownloadFile(kFileName, temp / "big"); });
        EXPECT_TRUE(cancel.Cancelled());
    }

    EXPECT_EQ(error, "");
    EXPECT_FALSE(ftp.TransferActive);
    EXPECT_EQ(host.Events.back(), "end");
    // Replies may arrive in one read or several; what counts is their order after the ABOR.
    const std::vector<std::string>& lines = host.DebugLines;
    auto abor = std::find(lines.begin(), lines.end(), "->> ABOR\r\n");
    ASSERT_NE(abor, lines.end());
    std::string received;
    std::vector<std::string> statuses;
    // Strips the four characters of "<<- " and joins what the server said after the ABOR, so the
    // comparison does not depend on how the replies were split into reads. The 426 belongs to the
    // cut retrieval and the 226 to the ABOR itself; both must be consumed, or a later command
    // would get one of them as its answer.
    for (auto line = abor + 1; line != lines.end(); ++line) {
        if (line->rfind("<<- ", 0) == 0) received += line->substr(4);
        if (line->rfind("STATUS: ", 0) == 0) statuses.push_back(*line);
    }
    EXPECT_EQ(received, "426 Connection closed; transfer aborted.\r\n226 Abort successful.\r\n");
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"STATUS: Transfer complete", "STATUS: Transfer aborted"}));
    ftp.Disconnect();
    // Waits for the command because Disconnect may return before the server has read it.
    EXPECT_TRUE(server.WaitForCommand("QUIT"));
}

struct RestartCase {
    const char* name;
    const char* restReply;  // "" for the server's 350
    std::vector<std::string> firstCommands;
    std::string firstStream;  // the stream's bytes after the first download
};

class FtpStreamRestart : public ::testing::TestWithParam<RestartCase> {};

// The client finds out with REST 1 and REST 0 whether the server can restart, and remembers the
// answer for the connection: the second download does not ask again. A stream that already holds
// HELLO then gets REST 5 and only WORLD is sent.
TEST_P(FtpStreamRestart, TestsRestartsOnceAndResumesAtTheStreamsPosition) {
    const RestartCase& c = GetParam();
    ScriptedFtpServer server;
    server.FileData = "HELLOWORLD";
    if (*c.restReply) server.Replies["REST"] = c.restReply;
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    ftp.Connect(SiteOn(server));

    TMemoryStream stream;
    stream.WriteBuffer("HELLO", 5);
    ftp.DownloadStream(kFileName, stream);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), c.firstStream);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(WithoutPortNumbers(server.CommandsFrom("REST 1")), c.firstCommands);

    // Marks where the second download's commands start. This works as an index into the rewritten
    // list too, because rewriting the port numbers keeps one entry per command.
    size_t before = server.Commands().size();
    TMemoryStream second;
    ftp.DownloadStream(kFileName, second);
    std::vector<std::string> all = WithoutPortNumbers(server.Commands());
    std::vector<std::string> secondCommands(all.begin() + before, all.end());
    std::vector<std::string> expected = {"SIZE DovazuVizu/Source/Source3/Source_3.lzh",
                                         "PORT 127,0,0,1,p1,p2"};
    // A server known to restart is told the position even when it is 0. One that refused gets no
    // further REST.
    if (!*c.restReply) expected.push_back("REST 0");
    expected.push_back("RETR DovazuVizu/Source/Source3/Source_3.lzh");
    EXPECT_EQ(secondCommands, expected);
    EXPECT_EQ(std::string(second.Bytes().begin(), second.Bytes().end()), "HELLOWORLD");
}

// Without restarts the server sends the whole file, which is added behind the bytes already there:
// HELLO and HELLOWORLD give HELLOHELLOWORLD.
INSTANTIATE_TEST_SUITE_P(
    Servers, FtpStreamRestart,
    ::testing::Values(RestartCase{"restarts",
                                  "",
                                  {"REST 1", "REST 0", "PORT 127,0,0,1,p1,p2", "REST 5",
                                   "RETR DovazuVizu/Source/Source3/Source_3.lzh"},
                                  "HELLOWORLD"},
                      RestartCase{"no_restarts",
                                  "502 REST not implemented.",
                                  {"REST 1", "REST 0", "PORT 127,0,0,1,p1,p2",
                                   "RETR DovazuVizu/Source/Source3/Source_3.lzh"},
                                  "HELLOHELLOWORLD"}),
    [](const auto& info) { return std::string(info.param.name); });

// In active mode any machine could connect to the announced port. The client has to close a
// connection whose address is not the server's and go on waiting, so the real data still arrives.
TEST_F(FtpConversation, DataConnectionFromAForeignAddressIsRefused) {
    server.Mode = ScriptedFtpServer::DataMode::ForeignFirst;
    server.FileData = PatternBytes(20000);
    server.Start();
    ftp.Connect(SiteOn(server));
    std::string local = temp / "real.lzh";
    ftp.DownloadFile(kFileName, local);
    EXPECT_EQ(FileBytes(local), server.FileData);
    EXPECT_TRUE(server.ForeignWasClosed());
}

// A relay or proxy between server and client may pass the data connection on after the final
// reply; the reply must not be taken for the server giving up.
TEST_F(FtpConversation, DataConnectionAfterTheFinalReplyIsStillTaken) {
    server.Mode = ScriptedFtpServer::DataMode::ReplyFirst;
    server.FileData = PatternBytes(20000);
    server.Start();
    ftp.Connect(SiteOn(server));
    std::string local = temp / "late.lzh";
    ftp.DownloadFile(kFileName, local);
    EXPECT_EQ(FileBytes(local), server.FileData);
}

// --- Data beyond the announced size ----------------------------------------------------------

TEST_F(FtpConversation, DataBeyondTheAnnouncedSizeIsAnErrorAndReadingStopsThere) {
    server.Mode = ScriptedFtpServer::DataMode::Endless;  // would send until the disk is full
    server.Replies["SIZE"] = "213 100000";
    server.Start();
    ftp.Connect(SiteOn(server));
    WindowCancel safetyNet(ftp, AfterTenSeconds());
    const std::string message = "The transfer sent more than the 100000 bytes announced.";

    std::string local = temp / "Source_3.lzh";
    EXPECT_EQ(ErrorOf([&] { ftp.DownloadFile(kFileName, local); }), message);
    EXPECT_EQ(FileBytes(local), std::string(100000, 'e'));
    EXPECT_EQ(host.Events[host.Events.size() - 2], "update 100000");
    // A resumed retrieval may bring only what the stream lacks.
    TMemoryStream stream;
    // Five bytes are there already, so 99995 may still come. The limit applies to the stream's
    // total, which is why it stops at 100000 and the message names the whole size.
    stream.WriteBuffer("HELLO", 5);
    EXPECT_EQ(ErrorOf([&] { ftp.DownloadStream(kFileName, stream); }), message);
    EXPECT_EQ(stream.Size(), 100000);
    // The server's reply to the cut transfer was read: the conversation is still in step.
    EXPECT_EQ(ftp.GetFileSize(kFileName), 100000);
    EXPECT_FALSE(safetyNet.Cancelled());
}

// --- The control connection while the data connection is awaited -----------------------------

struct NoDataConnection {
    const char* name;
    const char* retrReply;
    bool closeAfterRetr;
    std::string message;
    const char* endlessPiece = nullptr;  // sent without end after the RETR reply, if any
};

class FtpNoDataConnection : public ::testing::TestWithParam<NoDataConnection> {};

// While waiting for the data connection the client must also listen to the control connection, or
// a server that gives up would leave it waiting. No events are expected, since progress begins
// only once data can flow.
TEST_P(FtpNoDataConnection, EndsTheRetrievalWithTheServersWord) {
    const NoDataConnection& c = GetParam();
    ScriptedFtpServer server;
    server.Replies["RETR"] = c.retrReply;
    if (c.closeAfterRetr) server.CloseAfter = "RETR";
    if (c.endlessPiece) {
        server.EndlessAfter = "RETR";
        server.EndlessPiece = c.endlessPiece;
    }
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TTempFolder temp;
    ftp.Connect(SiteOn(server));
    WindowCancel safetyNet(ftp, AfterTenSeconds());

    EXPECT_EQ(ErrorOf([&] { ftp.DownloadFile(kFileName, temp / "a"); }), c.message);
    EXPECT_FALSE(safetyNet.Cancelled());
    EXPECT_TRUE(host.Events.empty());
    // A final reply was taken as the transfer's: the next command gets its own reply.
    if (!c.closeAfterRetr && !c.endlessPiece) {
        // The scripted file is empty, so its size is 0. Had the final reply been left unread, SIZE
        // would have taken it as its own answer. Rows whose connection is closed or flooded cannot
        // ask another question.
        EXPECT_EQ(ftp.GetFileSize(kFileName), 0);
    }
}

// A 150 or 125 only says that the transfer is about to start, so further ones are read over until
// a final reply or the data connection comes. That patience has a bound of 100 replies, which the
// last row exceeds.
INSTANTIATE_TEST_SUITE_P(
    Replies, FtpNoDataConnection,
    ::testing::Values(
        NoDataConnection{"final_reply_after_150",
                         "150 Opening BINARY mode data connection.\r\n425 Can't open data "
                         "connection.",
                         false, "Can't open data connection."},
        NoDataConnection{"further_preliminary_reply",
                         "150 Opening.\r\n125 Still opening.\r\n550 Gone meanwhile.", false,
                         "Gone meanwhile."},
        NoDataConnection{"control_closed_after_150", "150 Opening.", true,
                         "The FTP server closed the connection."},
        NoDataConnection{"endless_preliminary_replies", "150 Opening.", false,
                         "The FTP server sent more than 100 replies without starting the "
                         "transfer.",
                         "150 Still opening.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Stalled servers and the user's cancel -----------------------------------------------------

struct StallCase {
    const char* name;
    std::function<void(ScriptedFtpServer&)> script;
    const char* waitingAfter;  // the debug line or progress event (its start) the stall follows
    bool inConnect;            // the stall is in Connect, else in DownloadFile
};

class FtpStall : public ::testing::TestWithParam<StallCase> {};

namespace {
// Scripts server to send piece every 10 ms without end once the reply to verb ("": the
// greeting, which becomes greeting) is sent.
void TalkOnAfter(ScriptedFtpServer& server, const char* verb, const char* piece,
                 const char* greeting = "220-Welcome") {
    // The default greeting opens a multi-line reply with "220-" and never closes it, so the client
    // has to keep reading whatever follows.
    if (!*verb) server.Greeting = greeting;
    server.EndlessAfter = verb;
    server.EndlessPiece = piece;
    server.EndlessPause = std::chrono::milliseconds(10);
}
}  // namespace

// Each row leaves the client in one particular wait. The hook cancels when the row's marker
// appears in the debug list or the events, and the wait must then end with EIdClosedSocket.
// Disconnect is checked against the same moment of cancel, so it has no fresh allowance of time.
TEST_P(FtpStall, CancelEndsTheWaitWithinSeconds) {
    const StallCase& c = GetParam();
    ScriptedFtpServer server;
    server.FileData = PatternBytes(1000);
    c.script(server);
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TTempFolder temp;
    // Markers are compared as prefixes, so "->> PASS" matches whatever password follows. Both
    // lists are searched because "update" is a progress event while the other markers are debug
    // lines.
    auto seen = [&](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(c.waitingAfter, 0) == 0; });
    };
    WindowCancel cancel(ftp, [&] { return seen(host.DebugLines) || seen(host.Events); });

    if (!c.inConnect) {
        ASSERT_NO_THROW(ftp.Connect(SiteOn(server)));
    }
    const auto started = TFtpClock::now();
    EXPECT_THROW(
        {
            if (c.inConnect) ftp.Connect(SiteOn(server));
            ftp.DownloadFile(kFileName, temp / "a");
        },
        EIdClosedSocket);
    ASSERT_TRUE(cancel.Cancelled());
    // Measured from the cancel, the wait may last as long as the client's own clean-up limit plus
    // five seconds of slack for a slow machine.
    EXPECT_LT(cancel.SecondsSince(), kFtpCleanUpLimit.count() + 5.0);
    // The cancel was heard soon after the stall began, however busily the server talks.
    EXPECT_LT(TFtpClock::now() - started, kFtpCleanUpLimit + std::chrono::seconds(5));
    EXPECT_FALSE(ftp.TransferActive);
    EXPECT_NO_THROW(ftp.Disconnect());
    EXPECT_LT(cancel.SecondsSince(), kFtpCleanUpLimit.count() + 5.0);
}

// An empty reply text makes the server stay silent at that step. The abort row silences both the
// reply to the cut transfer and the one to ABOR, so only the clean-up limit can end it. The
// byte-wise greeting never completes a line, so its marker is the raw "z".
INSTANTIATE_TEST_SUITE_P(
    Steps, FtpStall,
    ::testing::Values(
        StallCase{"no_greeting", [](auto& s) { s.Greeting = ""; }, "STATUS: Connected.", true},
        StallCase{"user_unanswered", [](auto& s) { s.Replies["USER"] = ""; }, "->> USER", true},
        StallCase{"pass_unanswered", [](auto& s) { s.Replies["PASS"] = ""; }, "->> PASS", true},
        StallCase{"size_unanswered", [](auto& s) { s.Replies["SIZE"] = ""; }, "->> SIZE", false},
        StallCase{"no_data_connection_after_150",
                  [](auto& s) { s.Replies["RETR"] = "150 Opening BINARY mode data connection."; },
                  "<<- 150", false},
        StallCase{"no_final_reply", [](auto& s) { s.FinalReply = ""; }, "STATUS: Transfer complete",
                  false},
        StallCase{"abort_unanswered",
                  [](auto& s) {
                      s.Mode = ScriptedFtpServer::DataMode::Endless;
                      s.Replies["SIZE"] = "213 1000000000";
                      s.AbortedReply = "";
                      s.Replies["ABOR"] = "";
                  },
                  "update", false},
        // Servers that keep talking, each piece sooner than a slice after the last.
        StallCase{"greeting_line_every_10ms", [](auto& s) { TalkOnAfter(s, "", " more\r\n"); },
                  "<<- 220-", true},
        StallCase{"greeting_byte_every_10ms", [](auto& s) { TalkOnAfter(s, "", "z", ""); }, "<<- z",
                  true},
        StallCase{"preliminary_reply_every_20ms",
                  [](auto& s) {
                      s.Replies["RETR"] = "150 Opening.";
                      TalkOnAfter(s, "RETR", "150 Still opening.\r\n");
                      s.EndlessPause = std::chrono::milliseconds(20);
                  },
                  "<<- 150 Still", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Connection attempts -----------------------------------------------------------------------

namespace {
// A listener whose queue is full: it drops further connection requests, so a connect hangs.
class FullListener {
  public:
    FullListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        // The address asks for port 0, which lets the system choose a free one; getsockname then
        // writes the chosen port back into the same structure, ready for the connects below.
        if (::bind(FListener.Fd(), raw, sizeof address) != 0 || ::listen(FListener.Fd(), 0) != 0 ||
            ::getsockname(FListener.Fd(), raw, &length) != 0) {
            throw std::runtime_error("cannot listen");
        }
        FPort = ntohs(address.sin_port);
        while (FFillers.size() < 8) {
            // Non-blocking, so that connect returns at once and poll decides whether the
            // connection came about. The sockets are kept in FFillers so that their places in the
            // queue stay taken.
            FFillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            ::connect(FFillers.back().Fd(), raw, sizeof address);
            pollfd entry{FFillers.back().Fd(), POLLOUT, 0};
            // A result of 0 means that the connection was not completed within 200 ms: the queue
            // is full. How many fit with a backlog of 0 is up to the system, so this is tried out,
            // with eight attempts at most.
            if (::poll(&entry, 1, 200) == 0) break;
        }
    }
    int Port() const { return FPort; }

  private:
    TFtpSocket FListener{::socket(AF_INET, SOCK_STREAM, 0)};
    std::vector<TFtpSocket> FFillers;
    int FPort = 0;
};
}  // namespace

// The attempt must wait in short slices and pump between them, or the window would freeze: at
// least three pumps within 300 ms show this. The hook refers to a local variable and is put back
// before the checks.
TEST(FtpConnect, AttemptThatHangsTimesOutWhileTheWindowKeepsPumping) {
    FullListener listener;
    int pumps = 0;
    TPumpHook previous = SetPumpHook([&] { ++pumps; });
    std::vector<std::string> statuses;
    std::string error = ErrorOf([&] {
        OpenTcpConnection(
            "127.0.0.1", listener.Port(), [&](const std::string& s) { statuses.push_back(s); },
            std::chrono::milliseconds(300));
    });
    SetPumpHook(previous);

    EXPECT_EQ(error, "Connect timed out.");
    EXPECT_GE(pumps, 3);
    EXPECT_EQ(statuses, std::vector<std::string>{"Connecting to 127.0.0.1."});
}

// The connect status line is the trigger, so the cancel falls into the TCP attempt itself, before
// there is a greeting or a login.
TEST(FtpConnect, CancelEndsAnAttemptThatHangsLongBeforeTheLimit) {
    FullListener listener;
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TOurSite site;
    site.Host = "127.0.0.1:" + std::to_string(listener.Port());
    WindowCancel cancel(ftp, [&] { return !host.DebugLines.empty(); });
    EXPECT_THROW(ftp.Connect(site), EIdClosedSocket);
    ASSERT_TRUE(cancel.Cancelled());
    EXPECT_LT(cancel.SecondsSince(), 5.0);
}

TEST(FtpConnect, RefusedConnectionNamesTheAddress) {
    int port = 0;
    {
        ScriptedFtpServer closed;
        // The server picks a port and is destroyed at the end of the block without being started,
        // which leaves a port number that refuses connections.
        port = closed.Port();
    }
    std::string error = ErrorOf([&] { OpenTcpConnection("127.0.0.1", port, [](auto&) {}); });
    EXPECT_EQ(error,
              "Cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

// --- Passive mode ------------------------------------------------------------------------------

namespace {
// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
    ScriptedFtpServer closed;
    return closed.Port();
}
// Kept as one value because a script and its expected message both use it; two calls of
// ClosedPort() could return different ports.
const int kClosedPort = ClosedPort();

// The EPSV reply that names port.
std::string EpsvReply(int port) {
    // The fields between the first bars, protocol and address, stay empty in this reply, so the
    // client takes the address from the control connection. Port 40001 gives "(|||40001|)".
    return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
}

// Adds a second client in passive mode that reports to the same host. The inherited active client
// stays unconnected in these tests, so the events and debug lines come from the passive one.
class FtpPassiveConversation : public FtpConversation {
  protected:
    TDMP_FTP passive{host, true};
};
}  // namespace

// A passive client connected to a scripted server that script sets up, serving size bytes.
struct TPassiveSession {
    // The order matters: the file data is set first so that a script may change it, the server
    // starts only when fully scripted, and the client connects last. Host is declared before Ftp,
    // which refers to it.
    TPassiveSession(const std::function<void(ScriptedFtpServer&)>& script, size_t size)
        : Ftp(Host, true) {
        Server.FileData = PatternBytes(size);
        script(Server);
        Server.Start();
        Ftp.Connect(SiteOn(Server));
    }

    ScriptedFtpServer Server;
    FakeProtocolHost Host;
    TDMP_FTP Ftp;
    TTempFolder Temp;
};

struct PassiveCase {
    const char* name;
    std::function<void(ScriptedFtpServer&)> script;
    std::vector<std::string> dataCommands;  // between SIZE and RETR
};

class FtpPassive : public ::testing::TestWithParam<PassiveCase> {};

TEST_P(FtpPassive, RetrievesOverTheConnectionItOpensToTheControlConnectionsPeer) {
    const PassiveCase& c = GetParam();
    TPassiveSession session(c.script, 100000);
    ScriptedFtpServer& server = session.Server;
    const FakeProtocolHost& host = session.Host;
    TDMP_FTP& ftp = session.Ftp;
    std::string local = session.Temp / "Source_3.lzh";

    ftp.DownloadFile(kFileName, local);

    EXPECT_EQ(FileBytes(local), server.FileData);
    EXPECT_FALSE(server.DecoyWasUsed());
    const std::string path = "DovazuVizu/" + std::string(kFileName);
    std::vector<std::string> expected = {"SIZE " + path};
    expected.insert(expected.end(), c.dataCommands.begin(), c.dataCommands.end());
    expected.push_back("RETR " + path);
    EXPECT_EQ(server.CommandsFrom("SIZE"), expected);
    for (const std::string& command : c.dataCommands) {
        EXPECT_TRUE(host.Logged("->> " + command + "\r\n")) << command;
    }
    EXPECT_EQ(host.Events.front(), "begin 100000");
    EXPECT_EQ(host.Events.back(), "end");
    EXPECT_FALSE(ftp.TransferActive);
}

// EPSV is tried first and PASV only after a refusal, whether that is a 500 or a 502.
INSTANTIATE_TEST_SUITE_P(
    Servers, FtpPassive,
    ::testing::Values(PassiveCase{"epsv", [](auto&) {}, {"EPSV"}},
                      PassiveCase{"epsv_refused_pasv_taken",
                                  [](auto& s) {
                                      s.Replies["EPSV"] = "500 'EPSV': command not understood.";
                                  },
                                  {"EPSV", "PASV"}},
                      PassiveCase{"pasv_naming_another_address_not_followed",
                                  [](auto& s) {
                                      s.Replies["EPSV"] = "502 EPSV not implemented.";
                                      s.PasvAddress = "127,0,0,2";
                                  },
                                  {"EPSV", "PASV"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PassiveFailure {
    const char* name;
    std::function<void(ScriptedFtpServer&)> script;
    // A function, so that the text, which may contain a port found at run time, is put together
    // when the test runs.
    std::function<std::string()> message;
};

class FtpPassiveFailure : public ::testing::TestWithParam<PassiveFailure> {};

TEST_P(FtpPassiveFailure, FailsWithTheReasonAndKeepsTheConversationInStep) {
    const PassiveFailure& c = GetParam();
    TPassiveSession session(c.script, 10);
    const FakeProtocolHost& host = session.Host;
    TDMP_FTP& ftp = session.Ftp;
    const TTempFolder& temp = session.Temp;
    WindowCancel safetyNet(ftp, AfterTenSeconds());

    EXPECT_EQ(ErrorOf([&] { ftp.DownloadFile(kFileName, temp / "a"); }), c.message());
    EXPECT_FALSE(safetyNet.Cancelled());
    EXPECT_TRUE(host.Events.empty());
    // The session serves 10 bytes, so this answer shows that no reply of the failed retrieval was
    // left over to be mistaken for the one to SIZE.
    EXPECT_EQ(ftp.GetFileSize(kFileName), 10);
}

// When both commands are refused, the text of the second refusal is reported. A 229 without a port
// is an error of its own and quotes the reply without its code; it does not lead to a try with
// PASV.
INSTANTIATE_TEST_SUITE_P(
    Replies, FtpPassiveFailure,
    ::testing::Values(
        PassiveFailure{"both_refused",
                       [](auto& s) {
                           s.Replies["EPSV"] = "500 Unknown command.";
                           s.Replies["PASV"] = "502 Passive mode not allowed.";
                       },
                       [] { return std::string("Passive mode not allowed."); }},
        PassiveFailure{"epsv_reply_without_port",
                       [](auto& s) { s.Replies["EPSV"] = "229 Entering Extended Passive Mode"; },
                       [] {
                           return std::string(
                               "The server's passive reply names no port: Entering Extended "
                               "Passive Mode");
                       }},
        PassiveFailure{"nobody_listens_on_the_port",
                       [](auto& s) { s.Replies["EPSV"] = EpsvReply(kClosedPort); },
                       [] {
                           return "Cannot connect to 127.0.0.1:" + std::to_string(kClosedPort) +
                                  ": Connection refused";
                       }},
        PassiveFailure{"final_reply_instead_of_data",
                       [](auto& s) {
                           s.Replies["RETR"] =
                               "150 Opening BINARY mode data connection.\r\n425 Can't open data "
                               "connection.";
                       },
                       [] { return std::string("Can't open data connection."); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpPassiveConversation, CancelEndsADataConnectionAttemptThatHangs) {
    FullListener listener;
    server.Replies["EPSV"] = EpsvReply(listener.Port());
    server.Start();
    passive.Connect(SiteOn(server));
    // Asking for the last line is possible because Connect has already filled the list. The 229 is
    // the last thing logged when the client begins to connect to the port it names.
    WindowCancel cancel(passive, [&] { return host.DebugLines.back().rfind("<<- 229", 0) == 0; });

    EXPECT_THROW(passive.DownloadFile(kFileName, temp / "a"), EIdClosedSocket);
    ASSERT_TRUE(cancel.Cancelled());
    EXPECT_LT(cancel.SecondsSince(), 5.0);
    // The data connection is opened before RETR is sent, so a cancel during the attempt leaves no
    // transfer on the server to abort.
    EXPECT_EQ(server.CommandsFrom("RETR"), std::vector<std::string>{});
}

TEST_F(FtpPassiveConversation, CancelDuringRetrievalEndsQuietlyAsInActiveMode) {
    server.Mode = ScriptedFtpServer::DataMode::Endless;
    server.Replies["SIZE"] = "213 1000000000";
    server.Replies["ABOR"] = "226 Abort successful.";
    server.Start();
    passive.Connect(SiteOn(server));
    {
        WindowCancel cancel(passive,
                            [&] { return passive.TransferActive && host.Events.size() > 3; });
        // The empty text means that no error was raised: a cancel of running data is a quiet end
        // in passive mode too, unlike the cancelled connection attempt above, which throws.
        EXPECT_EQ(ErrorOf([&] { passive.DownloadFile(kFileName, temp / "big"); }), "");
        EXPECT_TRUE(cancel.Cancelled());
    }
    EXPECT_EQ(host.Events.back(), "end");
    EXPECT_TRUE(host.Logged("STATUS: Transfer aborted"));
    passive.Disconnect();
    EXPECT_TRUE(server.WaitForCommand("QUIT"));
}
