// The archive's SHA-256: hashed on its way to the file, also when a download starts over or
// writes out of order; the digest files sites publish, read as sha256sum writes them; and the
// profile options that switch retries and the digest check on.
#include <gtest/gtest.h>

#include <string>

#include "app/config/ProfileOptions.h"
#include "app/integrity/HashingStream.h"
#include "app/integrity/PublishedDigest.h"
#include "platform/Exception.h"
#include "tests/support/Expect.h"
#include "tests/support/TempFolder.h"

namespace {

// The SHA-256 of "abc" and of "abcdefgh", from the standard's examples and sha256sum.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kAbcdefgh = "9c56cc51b374c3ba189210d5b6d4bf57790d351c96c47c02190ecf1e430635ab";

// The file stream of a fresh file in dir, with a hashing stream around it.
struct THashedFile {
    // Members are built from top to bottom and destroyed in reverse: the folder must exist before
    // the file is created in it, and the file before the stream that wraps it. Reordering them
    // would hand out objects that are not yet constructed.
    TTempFolder Dir;
    TFileStream File{Dir / "archive.lzh", TFileStream::fmCreate};
    THashingStream Hashed{File};

    // Bytes go in through Hashed, not File, since a write straight to File would reach the disk
    // without being hashed.
    void Write(const std::string& bytes) { Hashed.WriteBuffer(bytes.data(), bytes.size()); }
    std::string Digest() { return DigestHex(Hashed.Digest()); }
};

}  // namespace

// Every case ends with the same bytes in the file as its digest stands for, however they got
// there. A hash run simply over the bytes in the order of their arrival would fail the cases that
// go back.
TEST(HashingStream, DigestCoversWhatTheFileHoldsHoweverItWasWritten) {
    const struct {
        const char* Name;
        void (*Write)(THashedFile&);
        std::string Digest;
        std::string Content;
    } cases[] = {
        {"in pieces", [](THashedFile& f) { f.Write("a"), f.Write("bc"); }, kAbc, "abc"},
        {"continued after a seek to the end",
         [](THashedFile& f) {
             // After four bytes the position is already 4, the end, so this seek moves nothing and
             // the hash must simply carry on.
             f.Write("abcd");
             f.Hashed.Seek(0, TSeekOrigin::soEnd);
             f.Write("efgh");
         },
         kAbcdefgh, "abcdefgh"},
        {"started over after a cut to nothing",
         [](THashedFile& f) {
             // The new text is shorter than the first, so the cut matters: overwriting alone would
             // leave "abc12". The position is set as well, so that "abc" starts at offset 0.
             f.Write("xyz12");
             f.Hashed.SetSize(0);
             f.Hashed.SetPosition(0);
             f.Write("abc");
         },
         kAbc, "abc"},
        {"overwritten in the middle",
         [](THashedFile& f) {
             // Offset 2 holds the X, so the file becomes "abcdefgh", while the bytes in order of
             // writing were "abXdefghc". The digest must follow the file.
             f.Write("abXdefgh");
             f.Hashed.SetPosition(2);
             f.Write("c");
         },
         kAbcdefgh, "abcdefgh"},
        {"cut short, then written on",
         [](THashedFile& f) {
             // A cut to a length other than zero: the three bytes kept still count, so the hash
             // can neither run on over "XYZ" nor start again from nothing.
             f.Write("abcXYZ");
             f.Hashed.SetSize(3);
             f.Hashed.SetPosition(3);
             f.Write("defgh");
         },
         kAbcdefgh, "abcdefgh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THashedFile file;
        c.Write(file);
        // Taken before Digest(), whose work must not move the place where the next write lands.
        const int64_t position = file.Hashed.Position();
        EXPECT_EQ(file.Digest(), c.Digest);
        EXPECT_EQ(file.Dir.Read("archive.lzh"), c.Content);
        EXPECT_EQ(file.Hashed.Position(), position);  // reading the file again leaves it there
    }
}

TEST(HashingStream, DigestRunsOnAfterALookAtIt) {
    THashedFile file;
    file.Write("abcd");
    // The result is dropped on purpose: asking for it must not close the running hash, or "efgh"
    // could not be added to "abcd".
    file.Digest();
    file.Write("efgh");
    EXPECT_EQ(file.Digest(), kAbcdefgh);
}

// A signed archive is hashed twice on its way: SHA-256 for the digest, BLAKE2b-512 over it for
// the signature, both across a start over.
TEST(HashingStream, AHashingStreamOverAnotherKeepsBothHashes) {
    THashedFile file;
    // Writes to outer pass through file.Hashed to the file, so each byte is hashed by both streams
    // but stored once.
    THashingStream outer(file.Hashed, EVP_blake2b512());
    outer.WriteBuffer("xy", 2);
    // The cut and the new position are given to outer alone and have to reach the inner stream
    // too. Otherwise its SHA-256 would still count "xy".
    outer.SetSize(0);
    outer.SetPosition(0);
    outer.WriteBuffer("ab", 2);
    outer.WriteBuffer("c", 1);
    EXPECT_EQ(file.Digest(), kAbc);
    EXPECT_EQ(
        DigestHex(outer.Digest()),
        "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5"
        "de4533cc9518d38aa8dbf1925ab92386edd4009923");
    EXPECT_EQ(file.Dir.Read("archive.lzh"), "abc");
}

TEST(PublishedDigest, ReadsTheLineThatNamesTheArchive) {
    const std::string hex = kAbc;
    // The same digest in capitals. The test compares with the lower-case form, so the case of the
    // digits in a published file makes no difference.
    const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"text mode, as sha256sum writes it", hex + "  Source_1.lzh\n"},
        {"binary mode", hex + " *Source_1.lzh\n"},
        {"no line end, capitals", upper + "  Source_1.lzh"},
        {"CR LF, blank lines, a tab", "\r\n" + hex + "\tSource_1.lzh\r\n\r\n"},
        {"made in a parent folder", hex + "  Source/Source1/Source_1.lzh\n"},
        {"a listing of several archives", std::string(64, '0') + "  Source_2.lzh\n" + hex +
                                              "  ./Source_1.lzh\n" + std::string(64, 'f') +
                                              "  Source_11.lzh\n"},
    };
    // Only the last part of the path is compared with the archive's name, so "./Source_1.lzh"
    // counts. In the listing the neighbours carry digests of zeros and of f's, so taking the first
    // line, the last line or a name that merely starts alike would show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DigestHex(PublishedDigestFor(c.Text, "Source_1.lzh")), hex);
    }
}

// A digest is given only if every line is well formed and exactly one names the archive. A bad
// second line spoils a good first one, and a repeated name is refused even with equal digests.
// Names must match in full and in case.
TEST(PublishedDigest, RefusesWhatIsNoDigestOfTheArchive) {
    const std::string hex = kAbc;
    const std::string line1 = "line 1 is not 64 hexadecimal digits, blanks and a file name";
    const struct {
        const char* Name;
        std::string Text;
        std::string Reason;
    } cases[] = {
        {"empty", "", "it names no Source_1.lzh"},
        {"an HTML page", "<html>Not Found</html>\n", line1},
        {"63 digits", hex.substr(1) + "  Source_1.lzh\n", line1},
        {"65 digits", hex + "0  Source_1.lzh\n", line1},
        {"a letter that is no digit", "g" + hex.substr(1) + "  Source_1.lzh\n", line1},
        {"no name", hex + "  \n", line1},
        {"no blank before the name", hex + "Source_1.lzh\n", line1},
        {"a bad second line", hex + "  Source_1.lzh\nnonsense\n",
         "line 2 is not 64 hexadecimal digits, blanks and a file name"},
        {"another archive only", hex + "  Source_2.lzh\n", "it names no Source_1.lzh"},
        {"a name that only ends like it", hex + "  OldSource_1.lzh\n", "it names no Source_1.lzh"},
        {"another case", hex + "  source_1.LZH\n", "it names no Source_1.lzh"},
        {"twice", hex + "  Source_1.lzh\n" + hex + "  Source_1.lzh\n",
         "it names Source_1.lzh more than once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorOf([&] { PublishedDigestFor(c.Text, "Source_1.lzh"); }), c.Reason);
    }
}

// Negative or unreadable retry counts become 0, while a count above the cap becomes kMostRetries.
// Section and key names are matched without regard to case.
TEST(RunOptions, RetriesAndTheDigestCheckAreOffUnlessTheProfileSetsThemAndRetriesAreCapped) {
    const struct {
        const char* Profile;  // nullptr: no profile file
        int32_t Retries;
        bool VerifyDigest;
    } cases[] = {
        {nullptr, 0, false},
        {"[Options]\r\nAdvanced=1\r\n", 0, false},
        {"[Options]\r\nRetries=3\r\nVerifyDigest=1\r\n", 3, true},
        {"[options]\r\nretries=-2\r\nverifydigest=0\r\n", 0, false},
        {"[Options]\r\nRetries=three\r\n", 0, false},
        {"[Options]\r\nRetries=1000\r\n", 1000, false},
        {"[Options]\r\nRetries=2147483647\r\n", kMostRetries, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Profile ? c.Profile : "no profile");
        TTempFolder dir;
        // With a null Profile the folder stays empty, so the defaults must also come from a
        // missing file.
        if (c.Profile) dir.Write("streamconfig.txt", c.Profile);
        const TRunOptions options = ReadRunOptions(dir.Path());
        EXPECT_EQ(options.Retries, c.Retries);
        EXPECT_EQ(options.VerifyDigest, c.VerifyDigest);
    }
}

// Unlike Retries, a value out of range is not moved to the nearest limit: 121 gives the default
// 10, not 120.
TEST(RunOptions, MirrorConnectSecondsRunsFromOneToTheProtocolsLimitWithTenOtherwise) {
    const struct {
        const char* Value;  // nullptr: no such key
        int32_t Seconds;
    } cases[] = {{nullptr, 10}, {"3", 3},   {"1", 1},    {"120", 120},
                 {"0", 10},     {"-5", 10}, {"121", 10}, {"soon", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "no key");
        TTempFolder dir;
        std::string profile = "[Options]\r\nTryAllSites=1\r\n";
        if (c.Value) profile += std::string("MirrorConnectSeconds=") + c.Value + "\r\n";
        dir.Write("streamconfig.txt", profile);
        const TRunOptions options = ReadRunOptions(dir.Path());
        EXPECT_EQ(options.MirrorConnectSeconds, c.Seconds);
        EXPECT_EQ(options.ConnectSeconds, 0);  // set by the run alone
    }
}
