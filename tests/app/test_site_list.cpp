// The site list file: reading odd lines, refusals, writing back, and the owner-only save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/config/PrivateFile.h"
#include "app/config/SiteList.h"
#include "platform/Exception.h"
#include "tests/app/RefusedConfigFiles.h"
#include "tests/support/Expect.h"
#include "tests/support/TempFolder.h"

namespace {

// The message of the error that loading content as a site list raises, or "" for none.
std::string LoadError(const TTempFolder& dir, const std::string& content) {
    const std::string path = dir.Write("StreamSiteList.txt", content);
    TSiteList sites;
    return ErrorOf([&] { LoadSiteList(path, sites); });
}

}  // namespace

TEST(SplitTextLines, AcceptsEveryLineEndAndStopsAtAZeroByte) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitTextLines("a\r\n"), (Lines{"a"}));
    EXPECT_EQ(SplitTextLines("a\r\n\r\n"), (Lines{"a", ""}));
    EXPECT_EQ(SplitTextLines("a\n\rb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(SplitTextLines(std::string("a\nb\0c\nd", 7)), (Lines{"a", "b"}));
    EXPECT_EQ(SplitTextLines(""), Lines{});
}

TEST(ParseSiteLine, ReadsEveryFieldOfAnFtpLine) {
    const auto site =
        ParseSiteLine("Main|First site|FTP|ftp.host:21|anon|pw| pub |proxy|8021|pu|pp|4");
    EXPECT_EQ(site->Name, "Main");
    EXPECT_EQ(site->Description, "First site");
    EXPECT_EQ(site->SiteType, stFTP);
    EXPECT_EQ(site->Host, "ftp.host:21");
    EXPECT_EQ(site->User, "anon");
    EXPECT_EQ(site->Password, "pw");
    EXPECT_EQ(site->Directory, " pub ");
    EXPECT_EQ(site->ProxyServer, "proxy");
    EXPECT_EQ(site->ProxyPort, 8021);
    EXPECT_EQ(site->ProxyUser, "pu");
    EXPECT_EQ(site->ProxyPassword, "pp");
    EXPECT_EQ(site->ProxyFtpType, 4);
    EXPECT_EQ(site->ProxyHttpBasic, 0);
}

TEST(ParseSiteLine, OddLines) {
    // A LOCAL line reads seven fields and ignores the rest.
    auto site = ParseSiteLine("N|D|local|server\\share|u|p|dir|proxy|80|pu|pp|1");
    EXPECT_EQ(site->SiteType, stLOCAL);
    EXPECT_EQ(site->Directory, "dir");
    EXPECT_EQ(site->ProxyServer, "");
    EXPECT_EQ(site->ProxyPort, 0);
    // A short FTP line gives empty proxy fields.
    site = ParseSiteLine("N|D|ftp|h|u|p|d");
    EXPECT_EQ(site->SiteType, stFTP);
    EXPECT_EQ(site->ProxyServer, "");
    EXPECT_EQ(site->ProxyPort, 0);
    EXPECT_EQ(site->ProxyFtpType, 0);
    // Only the low byte of the last field counts; numbers that are none read as 0.
    site = ParseSiteLine("N|D|Http|h|u|p|d|proxy|port|pu|pp|256");
    EXPECT_EQ(site->SiteType, stHTTP);
    EXPECT_EQ(site->ProxyPort, 0);
    EXPECT_EQ(site->ProxyHttpBasic, 0);
    EXPECT_EQ(site->ProxyFtpType, 0);
    site = ParseSiteLine("N|D|HTTP|h|u|p|d|proxy|3128|pu|pp|257");
    EXPECT_EQ(site->ProxyHttpBasic, 1);
}

TEST(LoadSiteList, Refusals) {
    TTempFolder dir;
    const std::string path = dir / "StreamSiteList.txt";
    const struct {
        std::string Content;
        std::string Message;
    } cases[] = {
        {"", "Empty site list " + path},
        {std::string("\0A|B|FTP", 8), "Empty site list " + path},
        {"A|B|FTP|h\r\n\r\n", "Unknown site type "},
        {"A|B|FTP|h\r\n\r\nC|D|HTTP", "Unknown site type "},
        {"A|B| FTP|h\r\n", "Unknown site type  FTP"},
        {"A|B|SFTP|h\r\n", "Unknown site type SFTP"},
        {"A|B|FTP|h\r\nC|D|Gopher\r\nE|F|oops", "Unknown site type Gopher"},
        {"A|B|ftp|h\r\nC|D|http\nE|F|LoCaL", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadError(dir, c.Content), c.Message) << c.Content;
}

TEST(LoadSiteList, MissingFileIsRefused) {
    TTempFolder dir;
    TSiteList sites;
    EXPECT_EQ(ErrorOf([&] { LoadSiteList(dir / "none.txt", sites); }),
              "Can't find site list " + (dir / "none.txt"));
}

TEST(LoadSiteList, OnlyARegularFileOfASaneSizeIsRead) {
    for (const TRefusedConfigFile& refused : RefusedConfigFiles()) {
        TTempFolder dir;
        const std::string path = dir / "StreamSiteList.txt";
        ASSERT_TRUE(refused.Make(path)) << refused.Kind;
        TSiteList sites;
        EXPECT_EQ(ErrorOf([&] { LoadSiteList(path, sites); }),
                  "Site list " + path + refused.Refusal)
            << refused.Kind;
    }
}

TEST(LoadSiteList, ALinkToARegularFileIsRead) {
    TTempFolder dir;
    const std::string target = dir.Write("installed.txt", "A|B|FTP|h\r\n");
    ASSERT_EQ(symlink(target.c_str(), (dir / "StreamSiteList.txt").c_str()), 0);
    TSiteList sites;
    LoadSiteList(dir / "StreamSiteList.txt", sites);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].second->Host, "h");
}

TEST(SiteListText, RoundTripKeepsOrderBytesAndWritesTypeWordsInCapitals) {
    TTempFolder dir;
    const std::string file =
        "Main|D\xE9scription|ftp|h:21|u|p\xA7|pub|px|8080|pu|pp|3\n"
        "Web||Http|www|||||0|||1\r\n"
        "Share|x|LOCAL|srv\\s|u|p|d|extra|fields\r"
        "Short|y|FTP|h|u|p|d";
    const std::string path = dir.Write("StreamSiteList.txt", file);
    TSiteList sites;
    LoadSiteList(path, sites);
    ASSERT_EQ(sites.size(), 4u);
    EXPECT_EQ(sites[1].first, "Web");
    const std::string saved = SiteListText(sites);
    EXPECT_EQ(saved,
              "Main|D\xE9scription|FTP|h:21|u|p\xA7|pub|px|8080|pu|pp|3\r\n"
              "Web||HTTP|www|||||0|||1\r\n"
              "Share|x|LOCAL|srv\\s|u|p|d\r\n"
              "Short|y|FTP|h|u|p|d||0|||0\r\n");
    TSiteList again;
    LoadSiteList(dir.Write("again.txt", saved), again);
    EXPECT_EQ(SiteListText(again), saved);
}

TEST(FormatSiteLine, WritesOnlyTheFieldsOfTheType) {
    TOurSite site;
    site.Name = "N";
    site.ProxyServer = "px";
    site.ProxyFtpType = 2;
    site.ProxyHttpBasic = 1;
    site.SiteType = stFTP;
    EXPECT_EQ(FormatSiteLine(site), "N||FTP|||||px|0|||2");
    site.SiteType = stHTTP;
    EXPECT_EQ(FormatSiteLine(site), "N||HTTP|||||px|0|||1");
    site.SiteType = stLOCAL;
    EXPECT_EQ(FormatSiteLine(site), "N||LOCAL||||");
}

TEST(FormatSiteLine, ABarTypedIntoAFieldShiftsTheFieldsWhenReadBack) {
    TOurSite site;
    site.Name = "N";
    site.Host = "a|b";
    site.User = "user";
    const auto back = ParseSiteLine(FormatSiteLine(site));
    EXPECT_EQ(back->Host, "a");
    EXPECT_EQ(back->User, "b");
    EXPECT_EQ(back->Password, "user");
}

TEST(WritePrivateFile, ReplacesTheFileOwnerOnlyWithoutLeavingTemporaries) {
    TTempFolder dir;
    const std::string path = dir.Write("list.txt", "old");
    chmod(path.c_str(), 0644);
    WritePrivateFile(path, "new\r\n");
    EXPECT_EQ(dir.Read("list.txt"), "new\r\n");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(WritePrivateFile, LeavesAReadOnlyFileAlone) {
    TTempFolder dir;
    const std::string path = dir.Write("list.txt", "old");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(ErrorOf<EOSError>([&] { WritePrivateFile(path, "new"); }),
              "Cannot create file \"" + path + "\": Permission denied");
    EXPECT_EQ(dir.Read("list.txt"), "old");
}

TEST(WritePrivateFile, FailsWithTheReasonWhenTheFolderIsMissing) {
    TTempFolder dir;
    const std::string path = dir / "missing/list.txt";
    EXPECT_EQ(ErrorOf<EOSError>([&] { WritePrivateFile(path, "new"); }),
              "Cannot create file \"" + path + "\": No such file or directory");
}
