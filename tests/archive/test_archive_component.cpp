// Expanding archives into a folder: paths, selection, events, confinement, locks, checksums,
// dates and attributes, folders, disk space, archives cut short, failed and cancelled members,
// sizes, many members and a member over the archive itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "archive/ArchiveComponent.h"
#include "archive/codec/CodecDriver.h"
#include "platform/Exception.h"
#include "platform/FileDescriptor.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/Expect.h"

namespace {

// A component expanding into a fresh temporary folder, with helpers to run it on raw bytes.
class ExpandTest : public testing::Test {
  protected:
    // Googletest builds a new fixture for each test, so options a test sets on the component do
    // not carry over to the next one.
    void SetUp() override {
        component.SetTargetPath(TargetOf(folder));
        component.MakeDirectories = true;
    }

    // Expands archive with selection (or all members); returns the list afterwards.
    std::vector<std::string> Expand(const std::string& archive,
                                    std::vector<std::string> selection = {}, bool select = false) {
        // An entry's Name goes in as the member name asked for and comes out as the path written.
        // Names whose member was not written are gone from the list, so the returned paths tell
        // what was really expanded.
        TFileList list;
        for (const std::string& name : selection) list.Add(name);
        TMemoryStream stream = MemoryStreamOf(archive);
        // A null list selects all members, while an empty list selects none; select = true is
        // there to pass the empty one. With a null list the local list stays empty, and so does
        // the result, whatever was written.
        component.ExpandFilesStream(stream, select || !list.empty() ? &list : nullptr);
        std::vector<std::string> paths;
        for (const TFileListEntry& entry : list) paths.emplace_back(entry.Name);
        return paths;
    }

    fs::path At(const std::string& relative) const { return folder.Root() / relative; }

    // Declared before component and so destroyed after it: the folder outlives the object that
    // writes into it.
    TTempFolder folder;
    TArchiveComponent component;
};

TEST(TargetPath, GetsOneTrailingSeparator) {
    TArchiveComponent component;
    // The empty path has to stay empty. With a separator added it would become "/", the root of
    // the file system.
    for (auto [given, stored] : {std::pair{"/data", "/data/"}, {"/data/", "/data/"}, {"", ""}}) {
        component.SetTargetPath(given);
        EXPECT_EQ(component.TargetPath(), stored);
    }
}

TEST_F(ExpandTest, WorkedExampleWritesOneDatedFile) {
    std::vector<std::string> paths = Expand(RawArchive({PlainMember("a.txt", "abc")}), {}, true);
    EXPECT_TRUE(paths.empty());  // an empty list given selects nothing
    // The selection matches whatever the letter case, but the file takes the member's own
    // spelling: "A.TXT" gives "a.txt".
    paths = Expand(RawArchive({PlainMember("a.txt", "abc")}), {"A.TXT"});
    EXPECT_EQ(paths, std::vector<std::string>{TargetOf(folder) + "a.txt"});
    EXPECT_EQ(FileBytes(At("a.txt")), "abc");
    struct stat info {};
    ASSERT_EQ(stat(At("a.txt").c_str(), &info), 0);
    // The DOS date has no time zone, so the test converts it with DosDateToTime instead of
    // comparing with a fixed number of seconds.
    EXPECT_EQ(info.st_mtime, *DosDateToTime(kJune2004Noon));
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

// Selection comes before the event: a handler is not asked about members the caller did not
// choose.
TEST_F(ExpandTest, UnselectedMembersCallNoEvent) {
    int events = 0;
    component.OnCheckFile = [&](std::string&, TCProcessMode) { ++events; };
    EXPECT_TRUE(Expand(RawArchive({PlainMember("a.txt", "abc")}), {"b.txt"}).empty());
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(TreeOf(folder.Root()).empty());
}

TEST_F(ExpandTest, NamesThatWouldLeaveTheTargetArePassedOver) {
    fs::path outside = folder.Root() / "outside";
    fs::create_directories(outside);
    // The target folder does not exist yet; the expansion makes it, as MakeDirectories is on.
    component.SetTargetPath((folder.Root() / "target").string());
    std::vector<std::string> events;
    // The handler just records the paths. With the count below it shows that a refused name is
    // dropped before the event, so a handler never gets to see it.
    component.OnCheckFile = [&](std::string& path, TCProcessMode) { events.push_back(path); };
    std::vector<TRawMember> members;
    // The first six names must be refused: a drive, four ways up through "..", and one with a zero
    // byte inside. The length 7 is needed there, since without it the string would end at "ok".
    // The last four are harmless: leading separators are dropped, and dots are special only where
    // a whole component is "..".
    for (const std::string& name : std::vector<std::string>{
             "c:x", "..\\outside\\x", "a\\..\\..\\x", "a/../../x", "..", std::string("ok\0../x", 7),
             "\\\\lead\\y.txt", "/abs.txt", "sub\\caf\xE9.txt", "dots..\\...\\..x.txt"}) {
        members.push_back(PlainMember(name, "data"));
    }
    Expand(RawArchive(members));
    // TreeOf lists folders as well as files, so the four members written make eight entries. The
    // byte E9 of the member name becomes the two UTF-8 bytes C3 A9 on disk.
    EXPECT_EQ(TreeOf(folder.Root() / "target"),
              (std::vector<std::string>{"abs.txt", "dots..", "dots../...", "dots../.../..x.txt",
                                        "lead", "lead/y.txt", "sub", "sub/caf\xC3\xA9.txt"}));
    EXPECT_EQ(events.size(), 4u);
    EXPECT_TRUE(TreeOf(outside).empty());
}

// Nothing in these member names is suspicious, so a check of the text alone would let them
// through. What gives them away is the links already on disk: one as a folder on the way, one as
// the file itself.
TEST_F(ExpandTest, LinksInsideTheTargetAreNeverFollowed) {
    fs::path outside = folder.Root() / "outside";
    fs::path target = folder.Root() / "target";
    fs::create_directories(outside);
    fs::create_directories(target);
    WriteFileBytes(outside / "victim.txt", "keep");
    fs::create_directory_symlink(outside, target / "dirlink");
    fs::create_symlink(outside / "victim.txt", target / "filelink");
    component.SetTargetPath(target.string());
    std::string archive = RawArchive({PlainMember("dirlink\\new.txt", "bad"),
                                      PlainMember("filelink", "bad"), PlainMember("ok.txt", "ok")});
    EXPECT_EQ(Expand(archive, {}, false).size(), 0u);
    EXPECT_EQ(TreeOf(outside), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(FileBytes(outside / "victim.txt"), "keep");
    // The refused members do not end the run: the member after them is still written.
    EXPECT_EQ(FileBytes(target / "ok.txt"), "ok");
    // The same archive again, now with the option that turns a passed-over file into an exception.
    component.ExceptionOnFileError = true;
    EXPECT_THROW(Expand(archive), EOSError);
    EXPECT_EQ(FileBytes(outside / "victim.txt"), "keep");
}

TEST_F(ExpandTest, CheckFileEventCanRenameSkipOrStop) {
    std::string archive = RawArchive({PlainMember("a.txt", "1"), PlainMember("b.txt", "2"),
                                      PlainMember("c.txt", "3"), PlainMember("d.txt", "4")});
    // The handler gets the full target path by reference, and what it leaves there decides the
    // member's fate. A changed path is checked again for lying in the target, so a handler cannot
    // lead a member out of it either.
    component.OnCheckFile = [&](std::string& path, TCProcessMode mode) {
        EXPECT_EQ(mode, TCProcessMode::cmExpand);
        if (path.ends_with("a.txt")) path = TargetOf(folder) + "first.bin";
        if (path.ends_with("b.txt")) path.clear();
        if (path.ends_with("c.txt")) path = "/tmp/elsewhere.txt";  // outside: passed over
        if (path.ends_with("d.txt")) path = "*";
    };
    std::vector<std::string> paths = Expand(archive, {"a.txt", "b.txt", "c.txt", "d.txt"});
    // The list reports the path the handler chose, not the one built from the member name; the
    // three members without a file have no entry.
    EXPECT_EQ(paths, std::vector<std::string>{TargetOf(folder) + "first.bin"});
    EXPECT_EQ(TreeOf(folder.Root()), std::vector<std::string>{"first.bin"});
    EXPECT_FALSE(fs::exists("/tmp/elsewhere.txt"));
}

TEST_F(ExpandTest, LockedMemberIsRefusedAndItsFileRemoved) {
    TRawMember locked = PlainMember("locked.txt", "secret");
    // No key is set on the component, so the locked member cannot be opened.
    locked.Header.LockState = 1;
    TFileList list;
    list.Add("first.txt");
    list.Add("locked.txt");
    TMemoryStream stream = MemoryStreamOf(RawArchive({PlainMember("first.txt", "1"), locked}));
    // Calls the component directly, since the list inside Expand would be lost when the exception
    // leaves it, and its state afterwards is checked below.
    EXPECT_EQ(ErrorOf<EInvalidKey>([&] { component.ExpandFilesStream(stream, &list); }),
              "File locked -- valid key required");
    EXPECT_EQ(TreeOf(folder.Root()), std::vector<std::string>{"first.txt"});
    // Names are swapped for paths only when the run succeeds. Here first.txt was written, yet its
    // entry still holds the plain member name.
    EXPECT_EQ(list.size(), 2u);  // the caller's list is left as it was
    EXPECT_EQ(list[0].Name, "first.txt");
}

TEST_F(ExpandTest, LockedMemberExpandsWithTheKeyItWasMadeWith) {
    TRawMember locked = PlainMember("l.txt", "abcd");
    locked.Header.LockState = 2;
    // The key is applied by exclusive or, lowest byte first: 0x7F002211 gives 11, 22, 00, 7F. The
    // third byte is 00, so 'c' is stored unchanged.
    locked.Stored = {'a' ^ 0x11, 'b' ^ 0x22, 'c', 'd' ^ 0x7F};
    // A locked member's checksum is the byte sum of the plain data plus the key: 97 + 98 + 99 +
    // 100 = 394, or 0x18A, makes 0x7F00239B.
    locked.Header.Checksum = ByteSum("abcd") + 0x7F002211;
    component.Key = 0x7F002211;
    Expand(RawArchive({locked}));
    EXPECT_EQ(FileBytes(At("l.txt")), "abcd");
    // A key that is off by one is reported as EInvalidKey, not as the EBadChecksum of damaged
    // data.
    component.Key = 0x7F002212;
    EXPECT_THROW(Expand(RawArchive({locked})), EInvalidKey);
}

// Lowers the process's file size limit for its lifetime, so that writes past it fail as they
// do on a full disk (EFBIG in place of ENOSPC; the signal that would end the process is ignored).
class TFileSizeLimit {
  public:
    // The signal is ignored before the limit is lowered, as a write past the limit would otherwise
    // end the test process instead of failing with an error.
    explicit TFileSizeLimit(rlim_t bytes) : FOldHandler(signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit lowered = FSaved;
        // Only the soft limit changes. A lowered hard limit could not be raised again without
        // privileges, and the destructor has to put the old value back.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in reverse order: the limit goes back up before the signal regains its old handler.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        signal(SIGXFSZ, FOldHandler);
    }
    // A copy's destructor would lift the limit while the first object still counts on it.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

  private:
    sighandler_t FOldHandler;
    rlimit FSaved{};
};

// An LH5 member whose stored bytes run out long before its expanded size.
TRawMember DamagedLh5Member(const std::string& name) {
    // Only the header is altered: it promises 2147483647 bytes, but the decoder has 53 to read.
    TRawMember member = PlainMember(name, std::string(53, '\0'));
    member.Header.Method = kMethodLH5;
    member.Header.ExpandedSize = INT32_MAX;
    return member;
}

TEST_F(ExpandTest, FailedMemberLeavesNoFileBehind) {
    TRawMember badChecksum = PlainMember("bad.txt", "abc");
    // The header keeps the sum of "abc", 294, while the stored bytes add up to 295. The read-only
    // attribute is set as well, to show that it does not keep the failed file from being removed.
    badChecksum.Stored = "abd";
    badChecksum.Header.Attributes = kAttributeArchive | kAttributeReadOnly;
    // 24576 bytes, enough to run past the limit of 10000 and to give progress reports between
    // start and end, which the cancel case waits for.
    const TRawMember big = PlainMember("big.txt", std::string(3 * 8192, 'x'));
    const struct {
        const char* name;
        TRawMember member;
        bool cancel;
        rlim_t fileSizeLimit;
        const char* message;
    } cases[] = {
        {"bad checksum", badChecksum, false, RLIM_INFINITY, kBadChecksumMessage},
        {"stored data runs out", DamagedLh5Member("bomb.bin"), false, RLIM_INFINITY,
         kBadChecksumMessage},
        {"cancel", big, true, RLIM_INFINITY, kBadChecksumMessage},
        {"disk full", big, false, 10000, "Write error on"},
    };
    // Each also over a file of the member's name from an earlier expansion, which stays.
    for (const auto& c : cases) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? ", over an earlier file" : ""));
            // The case before left first.txt and perhaps an earlier file, so each one starts from
            // an empty folder.
            fs::remove_all(folder.Root());
            fs::create_directories(folder.Root());
            if (earlier) WriteFileBytes(At(c.member.Name), "earlier");
            component.OnShowProgress = [&](int32_t& percent) {
                // Cancels in the middle of the work, not at the first report (0) or the last
                // (100).
                if (c.cancel && percent > 0 && percent < 100) percent = -1;
            };
            std::string archive =
                RawArchive({PlainMember("first.txt", "1"), c.member, PlainMember("last.txt", "z")});
            const std::string error = ErrorOf<std::exception>([&] {
                // Lives inside the lambda, so the limit is lifted again as the exception passes,
                // before the checks below touch any files.
                TFileSizeLimit limit(c.fileSizeLimit);
                Expand(archive);
            });
            EXPECT_TRUE(error.starts_with(c.message)) << error;
            if (earlier) {
                // The first member stays, and last.txt is missing because the exception ended the
                // run. The expected list is in byte order, so a new case needs a member name that
                // sorts before "first.txt".
                EXPECT_EQ(TreeOf(folder.Root()),
                          (std::vector<std::string>{c.member.Name, "first.txt"}));
                // The old content survives, so new data must not reach the member's name before
                // the member has passed its checks.
                EXPECT_EQ(FileBytes(At(c.member.Name)), "earlier");
            } else {
                EXPECT_EQ(TreeOf(folder.Root()), std::vector<std::string>{"first.txt"});
            }
        }
    }
}

// A killed run's temporaries go; a temporary whose writer still holds it (in another process,
// another namespace or on another machine), and anything that is not a plain file of this user,
// stays.
TEST_F(ExpandTest, TemporariesOfKilledRunsGoWhenTheirFolderIsWritten) {
    ASSERT_EQ(geteuid(), 0u) << "a file of another user needs root";
    const std::string stale = ".getsource-new-4242-7";
    const std::string inUse = ".getsource-new-1-3";
    const std::string foreign = ".GETSOURCE-NEW-4242-8";
    const std::string link = ".getsource-new-4242-9";
    // This string hides the fixture's folder inside the loop; At still builds on the fixture's
    // one.
    for (const std::string folder : {"sub", "untouched"}) {
        for (const std::string& name :
             {stale, inUse, foreign, std::string(".getsource-new-x"), std::string("other")})
            WriteFileBytes(At(folder + "/" + name), "left");
        // Gives the file to a user other than the one running the test, who is root.
        ASSERT_EQ(chown(At(folder + "/" + foreign).c_str(), 65534, 65534), 0);
        std::filesystem::create_symlink("other", At(folder + "/" + link));
    }
    // A flock belongs to the open file, not to the process, so a second open in this same process
    // is refused too. That lets the test stand in for another writer. The lock is gone once held
    // closes, so held has to outlive Expand.
    TFd held(::open(At("sub/" + inUse).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.Get(), LOCK_EX | LOCK_NB), 0);
    Expand(RawArchive({PlainMember("sub\\a.txt", "a")}));
    // Of the six entries only stale is gone and a.txt is new. The name ending in "-x" stays, as it
    // lacks the two numbers of a temporary's name.
    EXPECT_EQ(TreeOf(At("sub")), (std::vector<std::string>{foreign, inUse, link, ".getsource-new-x",
                                                           "a.txt", "other"}));
    EXPECT_EQ(TreeOf(At("untouched")).size(), 6u);  // a folder not written keeps them all
}

TEST_F(ExpandTest, ChecksumRulesByMethod) {
    TRawMember unchecked = PlainMember("zero.txt", "whatever");
    // Zero in the header means that no checksum was recorded, so the member is written although
    // its bytes do not add up to 0.
    unchecked.Header.Checksum = 0;
    TRawMember custom = PlainMember("custom.txt", "abc");
    custom.Header.Method = 3;
    custom.Header.Checksum = 0;
    TRawMember unknown = PlainMember("unknown.bin", "xyz");
    unknown.Header.Method = 5;
    unknown.Header.Checksum = 0;
    // No OnExpand handler is set, so methods 3 and 5 produce no data. With a checksum of 0 this
    // passes and leaves empty files.
    Expand(RawArchive({unchecked, custom, unknown, PlainMember("last.txt", "end")}));
    EXPECT_EQ(FileBytes(At("zero.txt")), "whatever");
    EXPECT_EQ(FileBytes(At("custom.txt")), "");
    EXPECT_EQ(FileBytes(At("unknown.bin")), "");
    EXPECT_EQ(FileBytes(At("last.txt")), "end");  // found after members whose data was not read
    // Now the header asks for 294 while the empty output adds up to 0, so the missing handler is
    // noticed.
    custom.Header.Checksum = ByteSum("abc");
    EXPECT_THROW(Expand(RawArchive({custom})), EBadChecksum);
}

TEST_F(ExpandTest, CustomMethodGoesToTheExpandEvent) {
    TRawMember custom = PlainMember("custom.txt", "ABC");
    custom.Header.Method = 3;
    custom.Header.ExpandedSize = 6;
    custom.Header.Checksum = ByteSum("ABCABC");
    // The handler has to write the expanded bytes and hand back their checksum, which is held
    // against the header's: twice 65 + 66 + 67, so 396.
    component.OnExpand = [](TStream& dest, TStream& source, int32_t sourceSize, int32_t destSize,
                            const std::string& compressID, int32_t& checksum) {
        // The identifier is the one given to RawArchive for the whole archive.
        EXPECT_EQ(compressID, "CUS");
        EXPECT_EQ(sourceSize, 3);
        EXPECT_EQ(destSize, 6);
        std::string data(3, '\0');
        source.ReadBuffer(data.data(), 3);
        data += data;
        dest.WriteBuffer(data.data(), 6);
        checksum = ByteSum(data);
    };
    Expand(RawArchive({custom, PlainMember("next.txt", "n")}, "CUS"));
    EXPECT_EQ(FileBytes(At("custom.txt")), "ABCABC");
    EXPECT_EQ(FileBytes(At("next.txt")), "n");
}

TEST_F(ExpandTest, CancelStopsBeforeTheNextMemberEvenWhereItsChecksumWouldPass) {
    // Empty members pass their checksum whatever the decoder did; a cancel must still end it.
    std::vector<TRawMember> members;
    for (int i = 0; i < 100; ++i) members.push_back(PlainMember(std::to_string(i), ""));
    members.push_back(PlainMember("last.txt", "z"));
    bool cancelled = false;
    component.OnCheckFile = [&](std::string& path, TCProcessMode) {
        // The slash makes this match member "1" alone; "11" or "21" end differently.
        if (path.ends_with("/1")) cancelled = true;  // the user's click, seen between members
    };
    component.OnShowProgress = [&](int32_t& percent) {
        if (cancelled) percent = -1;
    };
    EXPECT_THROW(Expand(RawArchive(members)), EBadChecksum);
    // The cancel comes while member "1" is being started, so "0" is complete and "1" leaves no
    // file.
    EXPECT_EQ(TreeOf(folder.Root()), std::vector<std::string>{"0"});
}

TEST_F(ExpandTest, FoldersAreMadeOnlyWhenAsked) {
    std::string archive =
        RawArchive({PlainMember("one\\two\\three\\f.txt", "f"), PlainMember("top.txt", "t")});
    component.MakeDirectories = false;
    Expand(archive);
    // The member whose folders are missing is passed over without an error, and the next one is
    // still written.
    EXPECT_EQ(TreeOf(folder.Root()), std::vector<std::string>{"top.txt"});
    component.ExceptionOnFileError = true;
    // With exceptions on, the same case raises an error that names the full path, with the
    // member's backslashes turned into slashes.
    EXPECT_NE(
        ErrorOf<EOSError>([&] { Expand(archive); }).find(TargetOf(folder) + "one/two/three/f.txt"),
        std::string::npos);
    component.MakeDirectories = true;
    Expand(archive);
    EXPECT_EQ(FileBytes(At("one/two/three/f.txt")), "f");
}

TEST_F(ExpandTest, ReadOnlyFileIsNotReplaced) {
    TRawMember readOnly = PlainMember("ro.txt", "first");
    readOnly.Header.Attributes = kAttributeReadOnly;
    Expand(RawArchive({readOnly}));
    const fs::perms writeBits =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    EXPECT_EQ(fs::status(At("ro.txt")).permissions() & writeBits, fs::perms::none);
    // The second member is an ordinary one, so the refusal comes from the mode of the file on disk
    // and not from the new member's attribute.
    readOnly = PlainMember("ro.txt", "second");
    std::vector<std::string> paths = Expand(RawArchive({readOnly}), {"ro.txt"});
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(FileBytes(At("ro.txt")), "first");
    component.ExceptionOnFileError = true;
    EXPECT_THROW(Expand(RawArchive({readOnly})), EOSError);
    EXPECT_EQ(FileBytes(At("ro.txt")), "first");
}

TEST_F(ExpandTest, TotalSizeBoundsTheExpansion) {
    std::vector<TRawMember> members = {PlainMember("a.txt", "aa"), PlainMember("b.txt", "bb"),
                                       PlainMember("c.txt", "cc")};
    // The third argument is the total expanded size in the archive's header. The run goes on while
    // the sum of the members' sizes is below it, so with 0 it does not even start.
    Expand(RawArchive(members, "NON", 0));
    EXPECT_TRUE(TreeOf(folder.Root()).empty());
    // After a.txt the sum is 2, below 3; after b.txt it is 4, and the run ends.
    Expand(RawArchive(members, "NON", 3));  // reached after b: c stays out
    EXPECT_EQ(TreeOf(folder.Root()), (std::vector<std::string>{"a.txt", "b.txt"}));
    // Three members give 6 of 7, and the data ends there: that is a truncated archive, not a
    // normal end.
    EXPECT_EQ(ErrorOf<ETruncatedArchive>([&] { Expand(RawArchive(members, "NON", 7)); }),
              "Archive is truncated -- it ends before all of its members");
    // Members passed over still count towards the total.
    component.OnCheckFile = [](std::string& path, TCProcessMode) {
        if (path.ends_with("b.txt")) path.clear();
    };
    // The check is that no ETruncatedArchive comes out of this call, though b.txt is skipped by
    // the handler and c.txt is not selected.
    Expand(RawArchive(members), {"a.txt", "b.txt"});
}

TEST_F(ExpandTest, SizesAddUpWithoutWrapping) {
    // Two members of 1 GiB each reach a total of 2147483647: the third stays out, where a
    // 32-bit running total would have wrapped below it and gone on.
    // They are of the application's method, expanded to nothing without a handler: a plain
    // member must expand to its expanded size.
    TRawMember a = PlainMember("a.txt", "a"), b = PlainMember("b.txt", "b");
    // 1 << 30 is 1073741824, and twice that is 2147483648, one more than a 32-bit signed integer
    // holds.
    a.Header.ExpandedSize = b.Header.ExpandedSize = 1 << 30;
    a.Header.Method = b.Header.Method = kMethodCUS;
    a.Header.Checksum = b.Header.Checksum = 0;
    Expand(RawArchive({a, b, PlainMember("c.txt", "c")}, "NON", INT32_MAX));
    EXPECT_EQ(TreeOf(folder.Root()), (std::vector<std::string>{"a.txt", "b.txt"}));
    // A negative expanded size ends the member list, as a negative stored size does.
    fs::remove_all(folder.Root() / "a.txt");
    fs::remove_all(folder.Root() / "b.txt");
    TRawMember negative = PlainMember("negative.txt", "n");
    negative.Header.ExpandedSize = -2;
    // The total of 1 is reached by a.txt alone, so the list ending there does not count as
    // truncated.
    std::string archive =
        RawArchive({PlainMember("a.txt", "a"), negative, PlainMember("c.txt", "c")}, "NON", 1);
    Expand(archive);
    EXPECT_EQ(TreeOf(folder.Root()), std::vector<std::string>{"a.txt"});
    TFileList list;
    TMemoryStream stream = MemoryStreamOf(archive);
    // Listing has to stop at the same member as expanding, so it finds one entry as well.
    component.ReadFileListStream(stream, list);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(ExpandTest, HundredThousandMembersAreAllExpanded) {
    // Selected by names in other letter case: each one is looked up among all the others.
    constexpr int kMembers = 100000;
    std::vector<TRawMember> members;
    std::vector<std::string> selection;
    for (int i = 0; i < kMembers; ++i) {
        std::string name = "d" + std::to_string(i % 100) + "\\m" + std::to_string(i) + ".txt";
        members.push_back(PlainMember(name, std::to_string(i)));
        selection.push_back("D" + std::to_string(i % 100) + "\\M" + std::to_string(i) + ".TXT");
    }
    // A name no member has: it must vanish from the list, or the count below would be one too
    // high.
    selection.push_back("not\\there.txt");
    std::vector<std::string> paths = Expand(RawArchive(members), selection);
    ASSERT_EQ(paths.size(), static_cast<size_t>(kMembers));
    // The list keeps the order of the selection, so the last path belongs to member 99999, in
    // folder 99999 % 100 = 99.
    EXPECT_EQ(paths.back(), TargetOf(folder) + "d99/m99999.txt");
    for (int i : {0, 4711, kMembers - 1}) {
        std::string relative = "d" + std::to_string(i % 100) + "/m" + std::to_string(i) + ".txt";
        EXPECT_EQ(FileBytes(At(relative)), std::to_string(i));
    }
    // The files plus the 100 folders d0 to d99.
    EXPECT_EQ(TreeOf(folder.Root()).size(), static_cast<size_t>(kMembers + 100));
}

TEST_F(ExpandTest, MemberOverTheArchiveItselfIsRefused) {
    // The archive lies in the folder it expands into, under its own name and a hard link.
    const fs::path archivePath = At("self.lzh");
    // The hard link is a second name of the same file, so comparing paths would not catch it; the
    // files themselves have to be compared.
    for (const char* target : {"self.lzh", "hardlink.lzh"}) {
        SCOPED_TRACE(target);
        fs::remove_all(folder.Root());
        fs::create_directories(folder.Root());
        const std::string archive =
            RawArchive({PlainMember("first.txt", "1"), PlainMember(target, "overwritten"),
                        PlainMember("last.txt", "z")});
        WriteFileBytes(archivePath, archive);
        fs::create_hard_link(archivePath, At("hardlink.lzh"));
        // First the quiet way: the member is passed over, the archive keeps its bytes and reading
        // goes on to last.txt.
        component.ExceptionOnFileError = false;
        component.ExpandFiles(archivePath.string(), nullptr);
        EXPECT_EQ(FileBytes(archivePath), archive);
        EXPECT_EQ(FileBytes(At("last.txt")), "z");
        component.ExceptionOnFileError = true;
        EXPECT_EQ(
            ErrorOf<EOSError>([&] { component.ExpandFiles(archivePath.string(), nullptr); }),
            "Cannot create file \"" + At(target).string() + "\": it is the archive being read");
        EXPECT_EQ(FileBytes(archivePath), archive);
    }
}

// ExceptionOnFileError is not set here. It governs single members; an archive that cannot be
// opened raises an error regardless.
TEST_F(ExpandTest, MissingArchiveRaisesTheOpenError) {
    EXPECT_THROW(component.ExpandFiles((folder.Root() / "none.lzh").string(), nullptr), EOSError);
    TFileList list;
    EXPECT_THROW(component.ReadFileList((folder.Root() / "none.lzh").string(), list), EOSError);
}

TEST_F(ExpandTest, SpaceCheckRefusesAMemberLargerThanTheFreeSpace) {
    fs::path small = folder.Root() / "small";
    // A file system of its own gives a known, small amount of free space, whatever the machine's
    // disk has.
    TSmallFileSystem disk(small, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    component.SetTargetPath(small.string());
    component.CheckSpaceBeforeExpand = true;
    // 200000 bytes cannot fit into 64k, while the 1000 of fits.txt can.
    TRawMember big = PlainMember("big.txt", std::string(200000, 'b'));
    EXPECT_EQ(ErrorOf<EInsufficientDiskSpace>([&] {
                  Expand(RawArchive({PlainMember("fits.txt", std::string(1000, 'f')), big}));
              }),
              "Not enough disk space to expand " + (small / "big.txt").string());
    // The check is made member by member: the one that fits is written first and stays when the
    // next is refused.
    EXPECT_EQ(TreeOf(small), std::vector<std::string>{"fits.txt"});
}

}  // namespace
