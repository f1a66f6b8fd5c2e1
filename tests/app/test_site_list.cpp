// The site list file: reading odd lines, refusals, writing back, and the owner-only save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/config/PrivateFile.h"
#include "app/config/SiteList.h"
#include "platform/Exception.h"
#include "tests/app/RefusedConfigFiles.h"
#include "tests/app/ThrowawayUser.h"
#include "tests/support/Expect.h"
#include "tests/support/TempFolder.h"

namespace {

// The message of the error that loading content as a site list raises, or "" for none.
std::string LoadError(const TTempFolder& dir, const std::string& content) {
    // The file name is fixed, so a caller can work out the path that appears in the messages.
    const std::string path = dir.Write("StreamSiteList.txt", content);
    TSiteList sites;
    return ErrorOf([&] { LoadSiteList(path, sites); });
}

}  // namespace

TEST(SplitTextLines, AcceptsEveryLineEndAndStopsAtAZeroByte) {
    using Lines = std::vector<std::string>;
    // Covers \r\n, \n and \r in one text; \r\n counts as one line end.
    EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
    // A line end closes its line and does not open another, so there is no empty line after "a";
    // the second \r\n below does close an empty one.
    EXPECT_EQ(SplitTextLines("a\r\n"), (Lines{"a"}));
    EXPECT_EQ(SplitTextLines("a\r\n\r\n"), (Lines{"a", ""}));
    // In this order the two characters are two line ends, with an empty line between them.
    EXPECT_EQ(SplitTextLines("a\n\rb"), (Lines{"a", "", "b"}));
    // The length of 7 is given because a plain literal would stop at the zero byte, and the text
    // after it would not be tested.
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
    // The spaces stay: fields are not trimmed.
    EXPECT_EQ(site->Directory, " pub ");
    EXPECT_EQ(site->ProxyServer, "proxy");
    EXPECT_EQ(site->ProxyPort, 8021);
    EXPECT_EQ(site->ProxyUser, "pu");
    EXPECT_EQ(site->ProxyPassword, "pp");
    EXPECT_EQ(site->ProxyFtpType, 4);
    // The last field of an FTP line goes to ProxyFtpType, so the 4 must not show up here.
    EXPECT_EQ(site->ProxyHttpBasic, 0);
}

TEST(ParseSiteLine, OddLines) {
    // A LOCAL line reads seven fields and ignores the rest.
    auto site = ParseSiteLine("N|D|local|server\\share|u|p|dir|proxy|80|pu|pp|1");
    // The type word is accepted in lower case, too.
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
    // "port" is no number, so it reads as 0 and does not refuse the line.
    EXPECT_EQ(site->ProxyPort, 0);
    // 256 is 0x100, so its low byte is 0; 257 below is 0x101 and gives 1.
    EXPECT_EQ(site->ProxyHttpBasic, 0);
    EXPECT_EQ(site->ProxyFtpType, 0);
    site = ParseSiteLine("N|D|HTTP|h|u|p|d|proxy|3128|pu|pp|257");
    EXPECT_EQ(site->ProxyHttpBasic, 1);
}

TEST(LoadSiteList, Refusals) {
    TTempFolder dir;
    const std::string path = dir / "StreamSiteList.txt";
    // A leading zero byte ends the text at once, so that file counts as empty; its length of 8 is
    // given to get the bytes after the zero into the file. A blank line has no type word, hence
    // the message that ends in a space. " FTP" is refused because the word is not trimmed. Of two
    // bad lines, the first is reported. The last case mixes line ends and letter case and loads
    // without an error.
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
        // A new folder for each kind, as each one is made at the same path.
        TTempFolder dir;
        const std::string path = dir / "StreamSiteList.txt";
        // Stops if the odd file could not be made, as the refusal checked below would then have
        // another cause.
        ASSERT_TRUE(refused.Make(path)) << refused.Kind;
        TSiteList sites;
        EXPECT_EQ(ErrorOf([&] { LoadSiteList(path, sites); }),
                  "Site list " + path + refused.Refusal)
            << refused.Kind;
    }
}

// The refusal of files that are not regular looks at what the link leads to, not at the link
// itself.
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
    // \xE9 and \xA7 are no valid UTF-8 here, so they survive only if the bytes are passed through
    // unchanged. The lines end in \n, \r\n, \r and nothing.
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
    // Every line now ends in \r\n. The LOCAL line loses its extra fields, and the short FTP line
    // gains the proxy fields it lacked, with 0 for both numbers.
    EXPECT_EQ(saved,
              "Main|D\xE9scription|FTP|h:21|u|p\xA7|pub|px|8080|pu|pp|3\r\n"
              "Web||HTTP|www|||||0|||1\r\n"
              "Share|x|LOCAL|srv\\s|u|p|d\r\n"
              "Short|y|FTP|h|u|p|d||0|||0\r\n");
    TSiteList again;
    LoadSiteList(dir.Write("again.txt", saved), again);
    // The first save may change the text, as above; saving what was read back must not change it
    // again.
    EXPECT_EQ(SiteListText(again), saved);
}

TEST(FormatSiteLine, WritesOnlyTheFieldsOfTheType) {
    TOurSite site;
    site.Name = "N";
    site.ProxyServer = "px";
    // The two proxy types get different values, so a line that took the wrong one would show it: 2
    // belongs to FTP and 1 to HTTP.
    site.ProxyFtpType = 2;
    site.ProxyHttpBasic = 1;
    site.SiteType = stFTP;
    EXPECT_EQ(FormatSiteLine(site), "N||FTP|||||px|0|||2");
    site.SiteType = stHTTP;
    EXPECT_EQ(FormatSiteLine(site), "N||HTTP|||||px|0|||1");
    site.SiteType = stLOCAL;
    // Seven fields, up to the directory: the proxy set above is not written for LOCAL.
    EXPECT_EQ(FormatSiteLine(site), "N||LOCAL||||");
}

TEST(FormatSiteLine, ABarTypedIntoAFieldShiftsTheFieldsWhenReadBack) {
    TOurSite site;
    site.Name = "N";
    site.Host = "a|b";
    site.User = "user";
    // The bar is written as it is, so "a|b" reads back as two fields and all fields after it move
    // on by one.
    const auto back = ParseSiteLine(FormatSiteLine(site));
    EXPECT_EQ(back->Host, "a");
    EXPECT_EQ(back->User, "b");
    EXPECT_EQ(back->Password, "user");
}

namespace {

// The permission bits of path, or 0 when it cannot be looked at.
mode_t ModeOf(const std::string& path) {
    // stat follows links, so for a link this is the mode of its target. The mask drops the bits
    // for the file type.
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The number of entries in folder.
long EntriesIn(const std::string& folder) {
    // The empty braces stand for the end iterator. Subfolders count as one entry and are not
    // entered.
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

// The list at path as read now, or the error that loading it raises.
std::string ReadOrError(const std::string& path) {
    // Gives one string for both outcomes, so that it can be passed back from user.Run() and
    // compared directly.
    TSiteList sites;
    const std::string error = ErrorOf([&] { LoadSiteList(path, sites); });
    return error.empty() ? SiteListText(sites) : error;
}

}  // namespace

TEST(WritePrivateFile, KeepsTheModeOfAnExistingFileAndMakesANewOneOwnerOnly) {
    for (const mode_t mode : {0644, 0640, 0600, 0604}) {
        TTempFolder dir;
        const std::string path = dir.Write("list.txt", "old");
        // chmod sets the exact mode, which the umask would otherwise narrow when the file is
        // created.
        chmod(path.c_str(), mode);
        WritePrivateFile(path, "new\r\n");
        EXPECT_EQ(dir.Read("list.txt"), "new\r\n");
        EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
        // Just the list itself may be in the folder after the save.
        EXPECT_EQ(EntriesIn(dir.Path()), 1) << "a temporary file was left";
    }
    TTempFolder dir;
    WritePrivateFile(dir / "new.txt", "new");
    // There is no earlier mode to keep here, so the file is closed to group and others.
    EXPECT_EQ(ModeOf(dir / "new.txt"), 0600u);
}

TEST(WritePrivateFile, WritesTheFileALinkLeadsToAndKeepsTheLink) {
    TTempFolder program;
    TTempFolder etc;
    const std::string target = etc.Write("StreamSiteList.txt", "old");
    // Differs from the 0600 of a new file, so the mode check below tells a kept mode from a fresh
    // one.
    chmod(target.c_str(), 0644);
    // A relative link through a second one, as a package's alternatives may lay them.
    ASSERT_EQ(symlink(target.c_str(), (program / "middle").c_str()), 0);
    // "middle" is relative to the folder of the link, not to the working folder, so following the
    // chain has to take that folder into account.
    ASSERT_EQ(symlink("middle", (program / "StreamSiteList.txt").c_str()), 0);
    WritePrivateFile(program / "StreamSiteList.txt", "new");
    EXPECT_EQ(etc.Read("StreamSiteList.txt"), "new");
    EXPECT_EQ(ModeOf(target), 0644u);
    // read_symlink looks at the link itself; a save that replaced the link with a file would make
    // it throw.
    EXPECT_EQ(std::filesystem::read_symlink(program / "StreamSiteList.txt"), "middle");
    // The two links here and the one target in etc: nothing else is left in either folder.
    EXPECT_EQ(EntriesIn(program.Path()), 2);
    EXPECT_EQ(EntriesIn(etc.Path()), 1);
}

TEST(WritePrivateFile, ADanglingLinkGetsANewOwnerOnlyTargetAndALoopIsRefused) {
    TTempFolder dir;
    // target.txt does not exist yet, so the save has to create it under that name and with the
    // mode of a new file.
    ASSERT_EQ(symlink("target.txt", (dir / "list.txt").c_str()), 0);
    WritePrivateFile(dir / "list.txt", "new");
    EXPECT_EQ(dir.Read("target.txt"), "new");
    EXPECT_EQ(ModeOf(dir / "target.txt"), 0600u);

    // A link to itself has no end to follow, so the save has to give up with the system's reason.
    ASSERT_EQ(symlink("loop.txt", (dir / "loop.txt").c_str()), 0);
    EXPECT_EQ(
        ErrorOf<EOSError>([&] { WritePrivateFile(dir / "loop.txt", "new"); }),
        "Cannot create file \"" + (dir / "loop.txt") + "\": Too many levels of symbolic links");
}

// The administrator saves a shared list: every user can still read it, also through a link,
// and a list owned by another user stays theirs.
TEST(WritePrivateFile, ASaveByRootLeavesASharedListReadableByOthers) {
    TThrowawayUser user;
    // Where the user cannot be made, the test ends here without checking anything.
    if (!user.Made()) return;
    TTempFolder program;
    TTempFolder etc;
    // The other user has to pass through both folders to reach the lists; otherwise the reads
    // below would fail whatever the mode of the files.
    chmod(program.Path().c_str(), 0755);
    chmod(etc.Path().c_str(), 0755);
    const std::string beside = program.Write("StreamSiteList.txt", "A|B|FTP|h\r\n");
    const std::string kept = etc.Write("StreamSiteList.txt", "C|D|HTTP|w\r\n");
    chmod(beside.c_str(), 0644);
    chmod(kept.c_str(), 0644);
    const std::string linked = program / "linked.txt";
    ASSERT_EQ(symlink(kept.c_str(), linked.c_str()), 0);

    WritePrivateFile(beside, "A|B|FTP|saved\r\n");
    WritePrivateFile(linked, "C|D|HTTP|saved\r\n");
    // The text has more fields than the file, because ReadOrError writes the loaded list out again
    // with its proxy fields.
    EXPECT_EQ(user.Run([&] { return ReadOrError(beside); }), "A|B|FTP|saved|||||0|||0\r\n");
    EXPECT_EQ(user.Run([&] { return ReadOrError(linked); }), "C|D|HTTP|saved|||||0|||0\r\n");

    const std::string theirs = etc.Write("theirs.txt", "old");
    // Gives the file to the other user, so that a save which replaced it with a file of root's own
    // would show in the owner and group below.
    ASSERT_EQ(chown(theirs.c_str(), user.Uid, user.Gid), 0);
    chmod(theirs.c_str(), 0640);
    WritePrivateFile(theirs, "new");
    struct stat info;
    ASSERT_EQ(stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, user.Uid);
    EXPECT_EQ(info.st_gid, user.Gid);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(LoadSiteList, AListThatCannotBeReadIsNamedWithTheReason) {
    TThrowawayUser user;
    if (!user.Made()) return;
    TTempFolder dir;
    // Opens the folder, so that the refusal can come from the file's mode of 0600 alone.
    chmod(dir.Path().c_str(), 0755);
    const std::string path = dir.Write("StreamSiteList.txt", "A|B|FTP|h\r\n");
    chmod(path.c_str(), 0600);
    EXPECT_EQ(user.Run([&] { return ReadOrError(path); }),
              "Site list " + path + " cannot be read: Permission denied");
    // The same user gets another message for a file that does not exist, so the two causes can be
    // told apart.
    EXPECT_EQ(user.Run([&] { return ReadOrError(dir / "none.txt"); }),
              "Can't find site list " + (dir / "none.txt"));
}

TEST(WritePrivateFile, LeavesAReadOnlyFileAlone) {
    TTempFolder dir;
    const std::string path = dir.Write("list.txt", "old");
    // Renaming a new file over this one would need write permission on the folder only, so the
    // save has to respect the file's own mode.
    chmod(path.c_str(), 0444);
    EXPECT_EQ(ErrorOf<EOSError>([&] { WritePrivateFile(path, "new"); }),
              "Cannot create file \"" + path + "\": Permission denied");
    EXPECT_EQ(dir.Read("list.txt"), "old");
}

TEST(WritePrivateFile, FailsWithTheReasonWhenTheFolderIsMissing) {
    TTempFolder dir;
    const std::string path = dir / "missing/list.txt";
    // The message names the path the caller gave and the system's reason.
    EXPECT_EQ(ErrorOf<EOSError>([&] { WritePrivateFile(path, "new"); }),
              "Cannot create file \"" + path + "\": No such file or directory");
}
