// The program run without a display against peers that stop answering at one step of the run
// or never stop talking, and against LOCAL share files that are no regular files or too large
// to wait for, or an archive member that expands without end: a SIGTERM while it waits there
// ends the run as cancelled within a few seconds, with the Temp folder and the language's data
// folder removed.
// One row per stall.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "archive/ArchiveFormat.h"
#include "archive/codec/CodecDriver.h"
#include "tests/app/ProgramSetup.h"
#include "tests/app/RunFolders.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/peers/ScriptedHttpServer.h"
#include "tests/support/ExpansionBomb.h"
#include "tests/support/Expect.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a cancelled run may take to end, the clean-up's bounded network steps included.
constexpr std::chrono::seconds kCancelBound{10};

// The folders of a run: the source folder, holding language 1's data from an earlier run, and a
// folder for peers that serve files.
struct TStallFolders {
    TTempFolder Root;
    std::string Source = Root / "source";
    std::string LanguageData = Source + "/data/sources/source1";
    std::string Served = Root / "served";

    TStallFolders() {
        fs::create_directories(LanguageData);
        std::ofstream(LanguageData + "/earlier.txt") << "from an earlier run";
        fs::create_directories(Served);
    }
};

// A peer that stops answering at one step of a run, and what the run needs to reach it.
struct TStalledPeer {
    std::string SiteList;           // StreamSiteList.txt
    std::string Profile;            // streamconfig.txt, "" for none
    std::function<bool()> Reached;  // true once the run waits at the stall
    // Checks on the peer and on what the program wrote to standard error after the run, or empty.
    std::function<void(const std::string& stderrText)> Verify;
    std::shared_ptr<void> Keep;  // what must live as long as the run
};

struct TStallCase {
    const char* Name;
    std::function<TStalledPeer(const TStallFolders&)> Start;
};

// An FTP site on a scripted server set up by script; the run has reached the stall once
// reached(server) holds.
TStalledPeer FtpStall(const std::function<void(ScriptedFtpServer&)>& script,
                      const std::function<bool(ScriptedFtpServer&)>& reached) {
    auto server = std::make_shared<ScriptedFtpServer>();
    script(*server);
    server->Start();
    TStalledPeer peer;
    peer.SiteList = "Ftp|stalls|FTP|127.0.0.1:" + std::to_string(server->Port()) +
                    "|anonymous|stall@example.org||||||0\r\n";
    peer.Reached = [server, reached] { return reached(*server); };
    peer.Keep = server;
    return peer;
}

// Reached once the scripted server has received a command with verb.
std::function<bool(ScriptedFtpServer&)> AfterCommand(const std::string& verb) {
    return [verb](ScriptedFtpServer& server) { return !server.CommandsFrom(verb).empty(); };
}

// An HTTP site on 127.0.0.1:port.
std::string HttpSiteList(int port) {
    return "Web|stalls|HTTP|127.0.0.1:" + std::to_string(port) + "||||||||0\r\n";
}

// An HTTP site on a scripted server whose one answer stalls as given: its bytes sent one per
// pauseMs (all at once for 0), then the connection held open. Reached once the request is in.
TStalledPeer HttpStall(const std::string& bytes, int pauseMs = 0) {
    THttpAnswer answer(bytes);
    answer.BytePauseMs = pauseMs;
    answer.HoldOpen = true;
    auto server =
        std::make_shared<TScriptedHttpServer>([answer](int, const std::string&) { return answer; });
    TStalledPeer peer;
    peer.SiteList = HttpSiteList(server->Port());
    peer.Reached = [server] { return !server->Requests().empty(); };
    peer.Keep = server;
    return peer;
}

// How many connection attempts to 127.0.0.1:port wait for an answer (SYN sent), by the
// system's table of TCP sockets.
int AttemptsWaitingFor(int port) {
    std::ifstream table("/proc/net/tcp");
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    const std::string synSent = std::string(remote) + " 02 ";
    int count = 0;
    for (std::string line; std::getline(table, line);)
        if (line.find(synSent) != std::string::npos) ++count;
    return count;
}

// An HTTP site whose listener never accepts: reached once the run's attempt waits beside the
// listener's own fillers.
TStalledPeer HttpConnectUnanswered() {
    auto listener = std::make_shared<TFullListener>();
    const int port = listener->Port();
    const int fillers = AttemptsWaitingFor(port);
    TStalledPeer peer;
    peer.SiteList = HttpSiteList(port);
    peer.Reached = [port, fillers] { return AttemptsWaitingFor(port) > fillers; };
    peer.Keep = listener;
    return peer;
}

// A LOCAL site whose share file, language 1's archive, is what make puts at its path; the run
// has reached the stall once reached(folders) holds.
std::function<TStalledPeer(const TStallFolders&)> ShareStall(
    void (*make)(const std::string& path), bool (*reached)(const TStallFolders&)) {
    return [make, reached](const TStallFolders& folders) {
        const std::string shareFile = folders.Served + "/host/" + ArchivePathOf(1);
        fs::create_directories(fs::path(shareFile).parent_path());
        make(shareFile);
        TStalledPeer peer;
        peer.SiteList = kShareSite;
        peer.Profile = ShareProfile(folders.Served);
        peer.Reached = [&folders, reached] { return reached(folders); };
        // The cancel, not a refusal or a damaged archive, ended the copy.
        peer.Verify = [](const std::string& err) {
            EXPECT_EQ(err.find("Decompressing..."), std::string::npos) << err;
        };
        return peer;
    };
}

// Reached once the copy has begun writing the local archive.
bool CopyBegun(const TStallFolders& folders) {
    std::error_code error;
    return fs::file_size(folders.Source + "/Temp/Source_1.lzh", error) > 0 && !error;
}

// Reached once the run has started (Temp is there); a refusal that ends it at once counts too,
// seen by the language's data being gone.
bool RunStarted(const TStallFolders& folders) {
    return fs::exists(folders.Source + "/Temp") || !fs::exists(folders.LanguageData);
}

// Makes a share file far larger than the copy gets through before the cancel: sparse, so that
// it takes no room on the share's side.
void MakeLargeSparseFile(const std::string& path) {
    std::ofstream{path};
    fs::resize_file(path, int64_t(8) << 30);
}

// Writes an archive holding one LH5 member with the given stream at path.
void WriteLh5Archive(const std::string& path, const std::string& name,
                     const std::vector<uint8_t>& stream, int32_t expandedSize) {
    TArchiveHeader header;
    header.CompressID = "LH5";
    header.TotalSize = expandedSize;
    TMemberHeader member;
    member.NameLength = static_cast<int16_t>(name.size());
    member.FileDate = kMemberDate;
    member.ExpandedSize = expandedSize;
    member.StoredSize = static_cast<int32_t>(stream.size());
    member.Method = kMethodLH5;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    for (uint8_t b : PackArchiveHeader(header)) out.put(static_cast<char>(b));
    for (uint8_t b : PackMemberHeader(member)) out.put(static_cast<char>(b));
    out << name;
    out.write(reinterpret_cast<const char*>(stream.data()),
              static_cast<std::streamsize>(stream.size()));
}

// The size of the file at path, 0 when there is none.
uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// A LOCAL site whose share serves language 1's archive with one member, expanding without end
// from the few bytes of stream; the run has reached the stall once the member's file grows.
TStalledPeer ExpansionStall(const TStallFolders& folders, const std::vector<uint8_t>& stream) {
    const std::string name = "data/sources/source1/bomb.bin";
    WriteLh5Archive(folders.Served + "/host/" + ArchivePathOf(1), name, stream, INT32_MAX);
    TStalledPeer peer;
    peer.SiteList = kShareSite;
    peer.Profile = ShareProfile(folders.Served);
    // The member is written under a temporary name in its folder until it is complete.
    peer.Reached = [folder = folders.Source + "/data/sources/source1"] {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folder, missing))
            if (entry.path().filename().string().starts_with(".getsource-new-") &&
                SizeOf(entry.path().string()) > 0)
                return true;
        return false;
    };
    // The checksum error that ends a cancelled member is no error to report.
    peer.Verify = [](const std::string& err) {
        EXPECT_EQ(err.find("Bad checksum"), std::string::npos) << err;
    };
    return peer;
}

const TStallCase kStallCases[] = {
    {"ftp_no_greeting",
     [](const TStallFolders&) {
         return FtpStall([](ScriptedFtpServer& s) { s.Greeting = ""; },
                         [](ScriptedFtpServer& s) { return s.Sessions() > 0; });
     }},
    {"ftp_size_unanswered",
     [](const TStallFolders&) {
         return FtpStall([](ScriptedFtpServer& s) { s.Replies["SIZE"] = ""; },
                         AfterCommand("SIZE"));
     }},
    {"ftp_no_data_connection_after_150",
     [](const TStallFolders&) {
         return FtpStall(
             [](ScriptedFtpServer& s) { s.Replies["RETR"] = "150 Opening data connection."; },
             AfterCommand("RETR"));
     }},
    {"ftp_abort_unanswered",
     [](const TStallFolders&) {
         auto script = [](ScriptedFtpServer& s) {
             s.Mode = ScriptedFtpServer::DataMode::Endless;
             s.Replies["SIZE"] = "213 1000000000";
             s.AbortedReply = "";
             s.Replies["ABOR"] = "";
         };
         // Well into the transfer, so that the cancel aborts it.
         TStalledPeer peer =
             FtpStall(script, [](ScriptedFtpServer& s) { return s.DataSent() > (4 << 20); });
         auto* server = static_cast<ScriptedFtpServer*>(peer.Keep.get());
         peer.Verify = [server](const std::string&) {
             EXPECT_TRUE(server->WaitForCommand("ABOR"));
         };
         return peer;
     }},
    // A server that never stops talking, a line sooner than the window's slice after the last.
    {"ftp_greeting_line_every_10ms",
     [](const TStallFolders&) {
         return FtpStall(
             [](ScriptedFtpServer& s) {
                 s.Greeting = "220-Welcome";
                 s.EndlessAfter = "";
                 s.EndlessPiece = " and more of the welcome\r\n";
                 s.EndlessPause = std::chrono::milliseconds(10);
             },
             [](ScriptedFtpServer& s) { return s.Sessions() > 0; });
     }},
    {"http_connect_unanswered", [](const TStallFolders&) { return HttpConnectUnanswered(); }},
    {"http_accepted_never_answered", [](const TStallFolders&) { return HttpStall(""); }},
    {"http_headers_one_byte_per_10s",
     [](const TStallFolders&) { return HttpStall("HTTP/1.1 200 OK\r\n", 10000); }},
    {"http_body_stalls",
     [](const TStallFolders&) {
         return HttpStall("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                          std::string(1000, 'b'));
     }},
    {"local_fifo_share_file",
     ShareStall([](const std::string& path) { EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0); },
                RunStarted)},
    {"local_endless_device_share_file",
     ShareStall([](const std::string& path) { fs::create_symlink("/dev/zero", path); },
                RunStarted)},
    {"local_large_share_file_cancelled_mid_copy", ShareStall(MakeLargeSparseFile, CopyBegun)},
    {"local_member_expanding_2_GiB_from_832_bytes",
     [](const TStallFolders& folders) { return ExpansionStall(folders, SpaceRunBlocks(128)); }},
    // With failover on, a cancel still ends the whole run: the next site is never tried.
    {"ftp_no_greeting_before_a_good_site",
     [](const TStallFolders&) {
         TStalledPeer peer = FtpStall([](ScriptedFtpServer& s) { s.Greeting = ""; },
                                      [](ScriptedFtpServer& s) { return s.Sessions() > 0; });
         auto next = std::make_shared<ScriptedFtpServer>();
         next->Start();
         peer.SiteList += "Next|serves|FTP|127.0.0.1:" + std::to_string(next->Port()) +
                          "|anonymous|next@example.org||||||0\r\n";
         peer.Profile = "[Options]\r\nTryAllSites=1\r\n";
         peer.Verify = [next](const std::string&) { EXPECT_EQ(next->Sessions(), 0); };
         peer.Keep = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
             peer.Keep, next);
         return peer;
     }},
};

class StalledPeer : public ::testing::TestWithParam<TStallCase> {};

// Runs the program against the stall of stallCase, sends signal once the run waits there, and
// checks that the run ends cancelled within seconds with its folders cleaned up.
void ExpectCancelledBySignal(const TStallCase& stallCase, int signal) {
    TStallFolders folders;
    TStalledPeer peer = stallCase.Start(folders);
    TProgramSetup program(peer.SiteList.c_str(), peer.Profile);
    const pid_t pid = program.Start({"1", folders.Source}, "stderr");
    const bool reached = WaitUntil(peer.Reached);
    const auto signalled = Clock::now();
    ::kill(pid, signal);
    const int exitCode = TProgramSetup::WaitForExit(pid);
    const auto took = Clock::now() - signalled;

    const std::string err = program.Dir.Read("stderr");
    ASSERT_TRUE(reached) << err;
    EXPECT_EQ(exitCode, 10) << err;
    EXPECT_LT(took, kCancelBound);
    EXPECT_NE(err.find("\nDownload cancelled.\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(folders.Source + "/Temp"));
    EXPECT_FALSE(fs::exists(folders.LanguageData));
    if (peer.Verify) peer.Verify(err);
}

}  // namespace

TEST_P(StalledPeer, TerminateEndsTheRunCancelledWithinSeconds) {
    ExpectCancelledBySignal(GetParam(), SIGTERM);
}

// The end of the terminal or session (SIGHUP) and an interrupt cancel a download in the middle
// of its archive as a termination does: the partial archive and Temp are removed.
TEST(StalledPeerSignals, HangupAndInterruptCancelADownloadMidArchive) {
    const auto midCopy = std::find_if(std::begin(kStallCases), std::end(kStallCases), [](auto& c) {
        return std::string(c.Name) == "local_large_share_file_cancelled_mid_copy";
    });
    ASSERT_NE(midCopy, std::end(kStallCases));
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        ExpectCancelledBySignal(*midCopy, signal);
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, StalledPeer, ::testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.Name); });
