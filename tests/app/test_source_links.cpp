// Links planted in the source folder, met by the whole program: Temp, the downloaded archive,
// the language's data folder and a member's folder as symbolic links, and hard links at the
// archive's and at a member's place. Whatever each run does, nothing outside the source folder
// changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "tests/app/ProgramSetup.h"
#include "tests/app/RunFixtures.h"
#include "tests/app/RunFolders.h"
#include "tests/peers/HttpPeers.h"
#include "tests/support/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;

// Each row of the test table pairs a site kind with a function that plants one link. For every row
// the test builds fresh folders, starts the site, plants the link, snapshots the outside folder
// and only then runs the program. Exit code, error text and the state left behind are checked
// against the row, and the snapshot must match whatever the outcome.
enum class TSiteKind { Local, Ftp, Http };

// A site serving language 1's help from the run's served folder, its peer running as long as
// the object lives.
class TServingSite {
  public:
    TServingSite(TSiteKind kind, const TRunFolders& folders) {
        if (kind == TSiteKind::Local) {
            // The share's host is a folder below the served one, so \\host\... in the site list
            // resolves to Served/host/...
            folders.ServeHelp("/host");
            SiteLine = kShareSite;
            Profile = ShareProfile(folders.Served);
            return;
        }
        folders.ServeHelp();
        std::string host;
        if (kind == TSiteKind::Ftp) {
            // The port is picked before the server exists because both its configuration and the
            // site line must name it.
            const int port = FreeLoopbackPort();
            Vsftpd = std::make_unique<PeerProcess>(std::vector<std::string>{
                "vsftpd", WritePeerConfig("vsftpd.conf",
                                          {{"ADDRESS", "127.0.0.1"},
                                           {"PORT", std::to_string(port)},
                                           {"ROOT", folders.Served},
                                           {"LOG", Configs / "vsftpd.log"}},
                                          Configs.Path())});
            // The process starts on its own time; without this wait the run could try to connect
            // before the port is open.
            EXPECT_TRUE(WaitForListening("127.0.0.1", port));
            SiteLine = "Ftp|vsftpd|FTP|127.0.0.1:" + std::to_string(port) +
                       "|anonymous|getsource@example.org||||||0\r\n";
        } else {
            Nginx = std::make_unique<TNginxPeer>(folders.Served);
            SiteLine =
                "Web|nginx|HTTP|127.0.0.1:" + std::to_string(Nginx->Port()) + "||||||||0\r\n";
        }
    }

    std::string SiteLine;
    std::string Profile;

  private:
    // Declared before the peers, so destroyed after them: the folder with the server's
    // configuration and log outlives the server.
    TTempFolder Configs;
    std::unique_ptr<PeerProcess> Vsftpd;
    std::unique_ptr<TNginxPeer> Nginx;
};

// The run's folders with a folder "outside" beside the source folder, holding a file and the
// shape of a language's data, which no run may change.
struct TPlantedRun : TRunFolders {
    std::string Outside = Root / "outside";
    std::string Victim = Outside + "/victim.txt";

    TPlantedRun() {
        // Mirrors the layout below data: once data links here, data/sources/source1 resolves to
        // this sources/source1, and a clean-up that followed the link would delete keep.txt.
        fs::create_directories(Outside + "/sources/source1");
        Root.Write("outside/victim.txt", "victim");
        Root.Write("outside/sources/source1/keep.txt", "keep");
    }

    // Makes the folder path below the source folder.
    void MakeInSource(const std::string& path) const {
        fs::create_directories(Source + "/" + path);
    }
};

// text with every "SRC" replaced by the source folder's path.
std::string WithSource(std::string text, const std::string& source) {
    for (size_t at = text.find("SRC"); at != std::string::npos; at = text.find("SRC", at))
        text.replace(at, 3, source);
    return text;
}

// Starts with the quote that closes the path, so "\"SRC/data" + kNotFollowed reads "SRC/data" is a
// symbolic link, which is not followed, with the path in quotes.
const std::string kNotFollowed = "\" is a symbolic link, which is not followed";

}  // namespace

TEST(SourceLinks, NothingOutsideTheSourceFolderChanges) {
    const std::string archive = "Temp/Source_1.lzh";
    const std::string lessons = "data/sources/source1/lessons";
    const std::string readme = "data/sources/source1/readme.txt";
    // A hard link shares the victim's content, so opening it and writing in place would change
    // victim.txt. The rows using this expect a full expansion all the same.
    const auto archiveHardLink = [&](const TPlantedRun& run) {
        run.MakeInSource("Temp");
        fs::create_hard_link(run.Victim, run.Source + "/" + archive);
    };
    const struct {
        const char* Name;
        TSiteKind Site;
        // When false, the served folder is emptied away after the site is set up, so the run finds
        // no archive and goes on to its clean-up.
        bool ServeHelp;
        std::function<void(const TPlantedRun&)> Plant;
        // Independent of Message: the Temp row expects an error line and still 0.
        int ExitCode;
        std::string Message;  // on standard error, SRC for the source folder; "" for none
    } cases[] = {
        {"Temp a link to an outside folder", TSiteKind::Local, true,
         [](const TPlantedRun& run) {
             fs::create_directories(run.Source);
             fs::create_directory_symlink(run.Outside, run.Source + "/Temp");
         },
         0, "Can't create directory SRC/Temp"},
        {"the archive a link to an outside file", TSiteKind::Local, true,
         [&](const TPlantedRun& run) {
             run.MakeInSource("Temp");
             fs::create_symlink(run.Victim, run.Source + "/" + archive);
         },
         10,
         "Couldn't copy \\\\host\\DovazuVizu\\Source\\Source1\\Source_1.lzh: \"SRC/" + archive +
             kNotFollowed},
        {"the archive a hard link to an outside file", TSiteKind::Local, true, archiveHardLink, 0,
         ""},
        {"the archive a hard link, over FTP", TSiteKind::Ftp, true, archiveHardLink, 0, ""},
        {"the archive a hard link, over HTTP", TSiteKind::Http, true, archiveHardLink, 0, ""},
        {"data a link to an outside folder, the run cancelled", TSiteKind::Local, false,
         [](const TPlantedRun& run) {
             fs::create_directories(run.Source);
             fs::create_directory_symlink(run.Outside, run.Source + "/data");
         },
         10, "Couldn't remove SRC/data/sources/source1: \"SRC/data" + kNotFollowed},
        {"a member's folder a link to an outside folder", TSiteKind::Local, true,
         [&](const TPlantedRun& run) {
             // Only the last folder is a link here; its parents are real, so the clean-up can
             // still remove source1 and the link in it.
             run.MakeInSource("data/sources/source1");
             fs::create_directory_symlink(run.Outside, run.Source + "/" + lessons);
         },
         10,
         "Cannot create file \"SRC/" + lessons + "/lesson01.txt\": \"SRC/" + lessons +
             kNotFollowed},
        {"a member's file a hard link to an outside file", TSiteKind::Local, true,
         [&](const TPlantedRun& run) {
             run.MakeInSource("data/sources/source1");
             fs::create_hard_link(run.Victim, run.Source + "/" + readme);
         },
         0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlantedRun run;
        TServingSite site(c.Site, run);
        // Has to follow the site's constructor, which fills the served folder for every kind.
        if (!c.ServeHelp) fs::remove_all(run.Served);
        c.Plant(run);
        // Taken after planting, so that any difference found later comes from the run.
        const auto outside = TreeSnapshot(run.Outside);
        TProgramSetup program(site.SiteLine.c_str(), site.Profile);
        EXPECT_EQ(program.Run({"1", run.Source}, "stderr"), c.ExitCode);
        const std::string err = program.Dir.Read("stderr");
        EXPECT_EQ(TreeSnapshot(run.Outside), outside);
        if (!c.Message.empty()) {
            // The added newline pins the message to the end of its line, so trailing extra text
            // fails the check.
            EXPECT_NE(err.find(WithSource(c.Message, run.Source) + "\n"), std::string::npos) << err;
        }
        if (c.ExitCode == 0 && c.Message.empty()) run.ExpectHelpExpanded();
        if (c.ExitCode == 10) {
            // symlink_status looks at the name itself, so even a dangling link left at Temp would
            // count as still there.
            EXPECT_FALSE(fs::exists(fs::symlink_status(run.Source + "/Temp")));
            // Where data is the planted link, this path leads to the outside folder's source1,
            // which must survive, so its absence is checked only for a real data folder.
            if (!fs::is_symlink(run.Source + "/data")) {
                EXPECT_FALSE(fs::exists(run.Source + "/data/sources/source1"));
            }
        }
    }
}
