// The HTTP protocol against a real nginx on loopback: sizes, downloads with progress, failures,
// redirections, cookies, chunked bodies, the debug list and a cancel in the middle of a body.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Pump.h"
#include "protocols/http/ProtocolHTTP.h"
#include "tests/peers/HttpPeers.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"

namespace {

// Each size feeds PatternBytes twice, once to write the served file and once to build the expected
// body, so a test can compare the whole content without keeping a copy of it.
constexpr int64_t kSmallSize = 1000;
constexpr int64_t kBigSize = 3 * 1024 * 1024;
constexpr int64_t kChunkedSize = 200000;
constexpr int64_t kSlowSize = 8 * 1024 * 1024;

// Installs a pump hook for the life of the object.
class TScopedPumpHook {
  public:
    // SetPumpHook hands back the hook it replaces, and the destructor puts that one back. A hook
    // that captures a test's locals by reference therefore goes away with them, even when the test
    // leaves early through a failed assertion or an exception.
    explicit TScopedPumpHook(TPumpHook hook) : FPrevious(SetPumpHook(std::move(hook))) {}
    ~TScopedPumpHook() { SetPumpHook(FPrevious); }

  private:
    TPumpHook FPrevious;
};

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string StreamText(const TMemoryStream& stream) {
    return {stream.Bytes().begin(), stream.Bytes().end()};
}

class HttpAgainstNginx : public ::testing::Test {
  protected:
    // The order matters: the files are in place before nginx starts, HostPort() needs the running
    // peer's port, and Connect needs the finished site. FHttp is thus already connected when a
    // test body begins, so a test that changes FSite has to connect a TDMP_HTTP of its own for the
    // change to count.
    void SetUp() override {
        std::string served = FFiles.Path() + "/DovazuVizu/";
        WriteFileBytes(served + "small.bin", PatternBytes(kSmallSize));
        WriteFileBytes(served + "big.bin", PatternBytes(kBigSize));
        WriteFileBytes(served + "chunked/c.bin", PatternBytes(kChunkedSize));
        WriteFileBytes(served + "slow/huge.bin", PatternBytes(kSlowSize));
        FNginx = std::make_unique<TNginxPeer>(FFiles.Path());
        FSite.SiteType = stHTTP;
        FSite.Host = HostPort();
        FHttp.Connect(FSite);
    }

    std::string HostPort() const { return "127.0.0.1:" + std::to_string(FNginx->Port()); }
    std::string LocalPath(const std::string& name) const { return FLocal.Path() + "/" + name; }

    // Downloads fileName into memory and returns the body.
    std::string Fetch(TDMP_HTTP& http, const std::string& fileName) {
        TMemoryStream stream;
        http.DownloadStream(fileName, stream);
        // DownloadStream has to leave the stream rewound, so that a caller can read the body from
        // the start. StreamText would not notice a wrong position, because it takes all the bytes
        // whatever the position is.
        EXPECT_EQ(stream.Position(), 0);
        return StreamText(stream);
    }

    bool Logged(const std::string& line) const { return FHost.Logged(line); }
    bool LoggedWithPrefix(const std::string& prefix) const {
        return FHost.LoggedWithPrefix(prefix);
    }

    // Checks one work cycle: begin with total, rising updates ending at size, then end.
    void ExpectOneWorkCycle(int64_t total, int64_t size) const {
        const auto& events = FHost.Events;
        // The shortest valid cycle is begin, one update and end. The assertion also guards front()
        // and back() below against an empty list.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front(), "begin " + std::to_string(total));
        EXPECT_EQ(events.back(), "end");
        int64_t last = 0;
        for (size_t i = 1; i + 1 < events.size(); ++i) {
            ASSERT_TRUE(events[i].starts_with("update ")) << events[i];
            // The prefix "update " is seven characters long, so "update 1000" yields 1000. Equal
            // neighbours are accepted here, but a falling count is not.
            int64_t done = std::stoll(events[i].substr(7));
            EXPECT_GE(done, last);
            last = done;
        }
        EXPECT_EQ(last, size);
    }

    // Members are destroyed in reverse order, so the nginx object goes before the folder it serves
    // is removed. FHttp is built from FHost and so must stay declared after it.
    TTempFolder FFiles;
    TTempFolder FLocal;
    std::unique_ptr<TNginxPeer> FNginx;
    FakeProtocolHost FHost;
    TDMP_HTTP FHttp{FHost};
    TOurSite FSite;
};

TEST_F(HttpAgainstNginx, FileSizeComesFromHeadAndItsResponseIsLogged) {
    EXPECT_EQ(FHttp.GetFileSize("big.bin"), kBigSize);
    // A size query is no transfer, so it must not make a begin, update or end event.
    EXPECT_TRUE(FHost.Events.empty());
    // The host is a numeric address, so there is nothing to resolve; the test with localhost
    // covers the other case.
    EXPECT_FALSE(LoggedWithPrefix("STATUS: Resolving hostname"));
    EXPECT_TRUE(Logged("STATUS: Connecting to 127.0.0.1."));
    EXPECT_TRUE(Logged("STATUS: Connected."));
    EXPECT_TRUE(
        LoggedWithPrefix("->> HEAD /DovazuVizu/big.bin HTTP/1.1\r\nHost: " + HostPort() + "\r\n"));
    EXPECT_TRUE(Logged("<<- HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(Logged("<<- Content-Length: " + std::to_string(kBigSize) + "\r\n"));

    // The error text is the bare status line, without a prefix or the body of the error page.
    EXPECT_EQ(ErrorOf([&] { FHttp.GetFileSize("missing.bin"); }), "HTTP/1.1 404 Not Found");
}

TEST_F(HttpAgainstNginx, HostNameIsResolvedAndSentWithItsPort) {
    // The fixture's FHttp is already connected to the numeric address and would ignore the new
    // host, hence a second object.
    TDMP_HTTP http(FHost);
    FSite.Host = "localhost:" + std::to_string(FNginx->Port());
    http.Connect(FSite);
    EXPECT_EQ(http.GetFileSize("small.bin"), kSmallSize);
    EXPECT_TRUE(Logged("STATUS: Resolving hostname localhost."));
    EXPECT_TRUE(LoggedWithPrefix("->> HEAD /DovazuVizu/small.bin HTTP/1.1\r\nHost: " + FSite.Host +
                                 "\r\n"));
}

TEST_F(HttpAgainstNginx, DownloadFileReportsProgressAndKeepsTheBodyOutOfTheLog) {
    FHttp.DownloadFile("big.bin", LocalPath("big.bin"));
    EXPECT_EQ(ReadWholeFile(LocalPath("big.bin")), PatternBytes(kBigSize));
    ExpectOneWorkCycle(kBigSize, kBigSize);
    EXPECT_FALSE(FHttp.TransferActive);
    EXPECT_FALSE(FHttp.ReceivingBody);
    EXPECT_TRUE(LoggedWithPrefix("->> GET /DovazuVizu/big.bin HTTP/1.1\r\n"));
    // For a download not even the response head appears with the "<<- " mark, unlike the answer to
    // HEAD in the size test.
    EXPECT_FALSE(LoggedWithPrefix("<<- "));
}

// The local file is emptied before the outcome of the request is known, so a failed download loses
// the old content and leaves zero bytes. The 404 page is neither saved nor counted as progress.
TEST_F(HttpAgainstNginx, MissingFileFailsWithStatusLineAndLeavesAnEmptyLocalFile) {
    std::ofstream(LocalPath("stale.bin")) << "old content";
    EXPECT_EQ(ErrorOf([&] { FHttp.DownloadFile("missing.bin", LocalPath("stale.bin")); }),
              "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(std::filesystem::exists(LocalPath("stale.bin")));
    EXPECT_EQ(std::filesystem::file_size(LocalPath("stale.bin")), 0u);
    EXPECT_TRUE(FHost.Events.empty());
    EXPECT_FALSE(FHttp.ReceivingBody);
}

TEST_F(HttpAgainstNginx, LocalFileThatCannotBeMadeFailsBeforeAnyRequest) {
    std::string path = LocalPath("no-such-folder/x.bin");
    EXPECT_EQ(ErrorOf([&] { FHttp.DownloadFile("small.bin", path); }),
              "Cannot create file \"" + path + "\". No such file or directory");
    // No request line in the log shows that the local file is opened first, so a bad path costs no
    // traffic.
    EXPECT_FALSE(LoggedWithPrefix("->> "));
}

TEST_F(HttpAgainstNginx, RedirectChainIsFollowedToTheFile) {
    EXPECT_EQ(Fetch(FHttp, "hop/1"), PatternBytes(kSmallSize));
    // The events hold one cycle for the final file only; the redirecting answers before it must
    // add none.
    ExpectOneWorkCycle(kSmallSize, kSmallSize);
}

TEST_F(HttpAgainstNginx, CookieIsSentBackForTheLifeOfTheObject) {
    EXPECT_EQ(Fetch(FHttp, "cookie/set"), "session=s3cr3t");
    // The cookie belongs to the object and not to the connection, so it has to outlast a
    // disconnect, while a fresh object starts without any.
    FHttp.Disconnect();
    FHttp.Connect(FSite);
    EXPECT_EQ(Fetch(FHttp, "cookie/show"), "session=s3cr3t");

    TDMP_HTTP fresh(FHost);
    fresh.Connect(FSite);
    EXPECT_EQ(Fetch(fresh, "cookie/show"), "session=");
}

TEST_F(HttpAgainstNginx, ChunkedBodyHasNoSizeAndMakesOneWorkCyclePerChunk) {
    EXPECT_EQ(FHttp.GetFileSize("chunked/c.bin"), -1);
    EXPECT_EQ(Fetch(FHttp, "chunked/c.bin"), PatternBytes(kChunkedSize));
    // Each cycle: begin with the chunk's size, rising updates that reach it, end.
    int64_t total = 0;
    int cycles = 0;
    // A size of -1 means that no cycle is open. For example, "begin 4096", "update 4096", "end"
    // sets size to 4096, raises done to 4096, adds 4096 to total and sets size back to -1.
    int64_t size = -1;
    int64_t done = 0;
    for (const std::string& event : FHost.Events) {
        if (event.starts_with("begin ")) {
            EXPECT_EQ(size, -1) << "begin inside a cycle";
            size = std::stoll(event.substr(6));
            done = 0;
            ++cycles;
        } else if (event.starts_with("update ")) {
            int64_t now = std::stoll(event.substr(7));
            // Within a chunk each update must exceed the one before, starting from 0, so a
            // repeated count or an update of zero bytes fails.
            EXPECT_GT(now, done);
            done = now;
        } else {
            EXPECT_EQ(done, size) << "cycle ended short";
            total += done;
            size = -1;
        }
    }
    EXPECT_EQ(size, -1) << "last cycle not ended";
    EXPECT_EQ(total, kChunkedSize);
    // With a single cycle the checks above would also pass for a body reported as one piece, so
    // more than one is required.
    EXPECT_GT(cycles, 1);
}

TEST_F(HttpAgainstNginx, RequestCarriesTheFixedHeadersAndNoSiteCredentials) {
    TDMP_HTTP http(FHost);
    // The site's user and password are filled in, yet the echoed auth field must come back empty.
    FSite.User = "someone";
    FSite.Password = "secret";
    http.Connect(FSite);
    EXPECT_EQ(Fetch(http, "echo/headers"),
              "host=" + HostPort() +
                  "|ua=Mozilla/3.0 (compatible; Indy Library)"
                  "|accept=text/html, */*|type=text/html|auth=|proxyauth=");
}

TEST_F(HttpAgainstNginx, SecondConnectChangesNothingUntilDisconnect) {
    TOurSite other = FSite;
    // Nothing is expected to answer at this address. Getting the size of small.bin shows that the
    // object still uses the site of its first Connect.
    other.Host = "127.0.0.1:1";
    FHttp.Connect(other);
    EXPECT_EQ(FHttp.GetFileSize("small.bin"), kSmallSize);
}

TEST_F(HttpAgainstNginx, DisconnectClosesTheKeptConnectionOnce) {
    FHttp.GetFileSize("small.bin");
    EXPECT_TRUE(FHttp.HttpClient.Connected());
    // Clearing the list leaves only the lines of the two Disconnect calls, and the second call
    // must add nothing to the pair from the first.
    FHost.DebugLines.clear();
    FHttp.Disconnect();
    FHttp.Disconnect();
    EXPECT_EQ(FHost.DebugLines,
              (std::vector<std::string>{"STATUS: Disconnecting.", "STATUS: Disconnected."}));
    EXPECT_FALSE(FHttp.Configured);
    EXPECT_FALSE(FHttp.HttpClient.Connected());
}

TEST_F(HttpAgainstNginx, AbortDuringALargeGetEndsItAndLeavesTheObjectUsable) {
    int pumps = 0;
    TScopedPumpHook hook([&] {
        ++pumps;
        // More than two events means that the body is already under way, so the abort hits a
        // running transfer and not the connecting phase.
        if (FHttp.TransferActive && FHost.Events.size() > 2) FHttp.Abort();
    });
    EXPECT_THROW(FHttp.DownloadFile("slow/huge.bin", LocalPath("huge.bin")), EIdClosedSocket);
    EXPECT_GT(pumps, 0);
    EXPECT_FALSE(FHttp.TransferActive);
    EXPECT_FALSE(FHttp.Configured);
    EXPECT_FALSE(FHttp.HttpClient.Connected());
    // An aborted transfer must still close its work cycle, or the host would be left with a begin
    // that has no end.
    EXPECT_EQ(FHost.Events.back(), "end");
    EXPECT_LT(std::filesystem::file_size(LocalPath("huge.bin")), static_cast<uintmax_t>(kSlowSize));
    EXPECT_TRUE(Logged("STATUS: Disconnected."));

    // The hook is still installed and Events still holds more than two entries. The size query
    // passes only if TransferActive stays false whenever the hook runs during it.
    FHttp.Connect(FSite);
    EXPECT_EQ(FHttp.GetFileSize("slow/huge.bin"), kSlowSize);
}

}  // namespace
