// The whole program without a display on a LOCAL site whose share is not mounted, read from a
// real Samba server on 127.0.0.1:445: a complete run, the copy dialog of a wrong password and
// of a missing file, a SIGTERM during a long copy and while the server holds the copy, a share
// that is also mounted below ShareRoot, which is read from the mount, and --check-sites.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "protocols/local/SmbFile.h"
#include "tests/app/ProgramSetup.h"
#include "tests/app/RunFolders.h"
#include "tests/peers/SambaPeer.h"
#include "tests/support/Expect.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kWrongPassword = "Wrong-Pass-17";
const std::string kSharePath = "\\\\127.0.0.1\\share\\DovazuVizu\\Source\\Source1\\Source_1.lzh";

// The LOCAL site of \\127.0.0.1\share with the share's user and password.
std::string SambaSite(const std::string& password = TSambaPeer::kPassword) {
    return std::string("Share|Samba share|LOCAL|127.0.0.1\\share|") + TSambaPeer::kUser + "|" +
           password + "|\r\n";
}

// A source folder holding language 1's data from an earlier run, a share root with no server's
// folder (so the share is read over SMB), and the Samba server.
struct TSmbRun {
    TSambaPeer Samba;
    TRunFolders Folders;
    std::string LanguageData = Folders.Source + "/data/sources/source1";
    std::string ShareArchive = Samba.ShareFolder() + "/" + ArchivePathOf(1);

    TSmbRun() {
        fs::create_directories(LanguageData);
        std::ofstream(LanguageData + "/earlier.txt") << "from an earlier run";
    }

    // Puts language 1's help archive on the share.
    void ServeHelp() {
        WriteArchive(ShareArchive, HelpMembers(1));
        TSambaPeer::MakeReadable(Samba.ShareFolder());
    }

    // Expects a cancelled run: its status last, Temp and the language's data gone.
    void ExpectCancelled(const std::string& err) const {
        EXPECT_EQ(StatusLines(err).back(), "Download cancelled.") << err;
        EXPECT_FALSE(fs::exists(Folders.Source + "/Temp"));
        EXPECT_FALSE(fs::exists(LanguageData));
    }
};

}  // namespace

TEST(SmbRun, CompleteRunOverSmbExpandsEveryMemberByteForByte) {
    TSmbRun run;
    run.ServeHelp();
    TProgramSetup program(SambaSite().c_str(), ShareProfile(run.Folders.Served));

    EXPECT_EQ(program.Run({"1", run.Folders.Source}, "stderr"), 0) << program.Dir.Read("stderr");

    run.Folders.ExpectHelpExpanded();
    const std::string err = program.Dir.Read("stderr");
    EXPECT_EQ(StatusLines(err).back(), "Download complete.") << err;
    EXPECT_EQ(err.find(TSambaPeer::kPassword), std::string::npos);
}

// Without a display the copy dialog takes its first button, Abort: the run ends cancelled.
TEST(SmbRun, CopyDialogNamesTheServersReasonAndItsAbortCancelsTheRun) {
    const struct {
        const char* Name;
        std::string Password;
        bool Served;
        std::string Reason;
    } cases[] = {
        {"wrong password", kWrongPassword, true, kSmbLogonFailure},
        {"missing file", TSambaPeer::kPassword, false, kSmbFileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSmbRun run;
        if (c.Served) run.ServeHelp();
        TProgramSetup program(SambaSite(c.Password).c_str(), ShareProfile(run.Folders.Served));

        EXPECT_EQ(program.Run({"1", run.Folders.Source}, "stderr"), 10);

        const std::string err = program.Dir.Read("stderr");
        EXPECT_NE(err.find("Couldn't copy " + kSharePath + ": " + c.Reason + "\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("\nFile copy aborted\n"), std::string::npos) << err;
        EXPECT_EQ(err.find(c.Password), std::string::npos) << err;
        run.ExpectCancelled(err);
    }
}

// A SIGTERM while the copy runs, or while it waits for a server that stopped answering, ends
// the run cancelled within seconds and leaves no part of the archive.
TEST(SmbRun, TerminateDuringTheCopyEndsTheRunCancelledWithinSeconds) {
    for (const bool serverStops : {false, true}) {
        SCOPED_TRACE(serverStops ? "the server stops answering" : "a long copy");
        TSmbRun run;
        fs::create_directories(fs::path(run.ShareArchive).parent_path());
        std::ofstream{run.ShareArchive};
        fs::resize_file(run.ShareArchive, int64_t(8) << 30);  // sparse: no room taken
        TSambaPeer::MakeReadable(run.Samba.ShareFolder());
        TProgramSetup program(SambaSite().c_str(), ShareProfile(run.Folders.Served));
        const pid_t pid = program.Start({"1", run.Folders.Source}, "stderr");
        const std::string part = run.Folders.Source + "/Temp/Source_1.lzh";
        const bool copying = WaitUntil([&] {
            std::error_code error;
            return fs::file_size(part, error) > 0 && !error;
        });
        if (serverStops) run.Samba.Pause();
        const auto signalled = Clock::now();
        ::kill(pid, SIGTERM);
        const int exitCode = TProgramSetup::WaitForExit(pid);
        const auto took = Clock::now() - signalled;
        run.Samba.Resume();

        const std::string err = program.Dir.Read("stderr");
        ASSERT_TRUE(copying) << err;
        EXPECT_EQ(exitCode, 10) << err;
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_EQ(err.find("Decompressing..."), std::string::npos) << err;
        run.ExpectCancelled(err);
    }
}

TEST(SmbRun, AShareAlsoMountedBelowShareRootIsReadFromTheMount) {
    TSmbRun run;  // serves no archive: read over SMB, the run would fail
    run.Folders.ServeHelp("/127.0.0.1/share");
    TProgramSetup program(SambaSite().c_str(), ShareProfile(run.Folders.Served));

    EXPECT_EQ(program.Run({"1", run.Folders.Source}, "stderr"), 0) << program.Dir.Read("stderr");

    run.Folders.ExpectHelpExpanded();
}

TEST(SmbRun, CheckSitesTellsTheSizeOverSmbOrTheServersReason) {
    TSmbRun run;
    run.ServeHelp();
    const std::string sites = SambaSite() + "Wrong" + SambaSite(kWrongPassword).substr(5);
    TProgramSetup program(sites.c_str(), ShareProfile(run.Folders.Served));

    EXPECT_EQ(program.Run({"--check-sites"}, "stderr", "stdout"), 1) << program.Dir.Read("stderr");

    const std::regex expected("Share: LOCAL OK " + std::to_string(fs::file_size(run.ShareArchive)) +
                              " bytes in [0-9]+\\.[0-9]{2} s\n"
                              "Wrong: LOCAL failed at size: Cannot open \\\\\\\\127\\.0\\.0\\.1" +
                              "\\\\share\\\\DovazuVizu\\\\Source\\\\Source1\\\\Source_1\\.lzh: " +
                              kSmbLogonFailure + "\n");
    const std::string out = program.Dir.Read("stdout");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}
