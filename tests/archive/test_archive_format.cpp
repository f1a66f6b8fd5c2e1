// The container format: the worked example byte for byte, the header checks and their order,
// short and damaged files, MS-DOS dates and the Windows-1252 names.
#include <gtest/gtest.h>

#include <typeinfo>

#include "archive/ArchiveComponent.h"
#include "archive/ArchiveWriter.h"
#include "archive/Cp1252.h"
#include "archive/codec/CodecDriver.h"
#include "tests/archive/archive_test_support.h"

namespace {

// Pins the container format down from both sides with one 54-byte archive holding a.txt with the
// data abc: the writer has to produce these bytes, and the reader has to list them and raise the
// right error once some are replaced. A 21-byte archive header (signature at 0, method string at
// 5, total size at 8, type byte at 12) is followed by a 25-byte member header, the name at 46 and
// the data at 51. Several tests use these offsets as plain numbers, so they and this constant
// change together. The remaining tests cover names, dates and character conversion.
const std::string kWorkedExample(
    "\x4B\x56\x52\x4E\x1A"
    "NON"
    "\x03\x00\x00\x00"
    "\x01"
    "\x00\x00\x00\x00"
    "\x00\x00\x00\x00"
    "\x05\x00"
    "\x00\x60\xCF\x30"
    "\x20\x00"
    "\x03\x00\x00\x00"
    "\x03\x00\x00\x00"
    "\x00"
    "\x26\x01\x00\x00"
    "\x00\x00\x00\x00"
    "a.txt"
    "abc",
    54);

TEST(ArchiveWriter, WritesTheWorkedExampleByteForByte) {
    TMemoryStream out;
    TArchiveWriter writer(out, kMethodNON);
    TMemoryStream data = MemoryStreamOf("abc");
    writer.AddStream(data, "a.txt", kJune2004Noon, kAttributeArchive);
    // Finish has to come before the comparison: the total size at offset 8 can only be known once
    // the last member has been added.
    writer.Finish();
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), kWorkedExample);
}

TEST(ArchiveWriter, RefusesNamesItCannotStoreOrAReaderWouldPassOver) {
    // The slash becomes a backslash, and the two UTF-8 bytes of the accented letter and the three
    // of the euro sign become the single bytes E9 and 80.
    EXPECT_EQ(StoredMemberName("sub/caf\xC3\xA9 \xE2\x82\xAC.txt"), "sub\\caf\xE9 \x80.txt");
    // Refused in turn: a character outside Windows-1252, invalid UTF-8, a backslash, a drive
    // prefix, two climbs by "..", an absolute path, an empty name and a name that ends in a slash.
    for (const char* name :
         {"\xE4\xB8\xAD.txt", "bad\xFF", "a\\b", "c:x", "../x", "a/../x", "/abs", "", "dir/"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(StoredMemberName(name), EUnableToCompress);
    }
}

TEST(ArchiveFormat, ListsTheWorkedExample) {
    TArchiveComponent component;
    TFileList list;
    TMemoryStream stream = MemoryStreamOf(kWorkedExample);
    component.ReadFileListStream(stream, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "a.txt");
    // This refers into the list's own entry, so it must not be used after FreeFileList below.
    const TCompressedFileInfo& info = *list[0].Info;
    EXPECT_EQ(info.ExpandedSize, 3);
    EXPECT_EQ(info.StoredSize, 3);
    EXPECT_EQ(info.Method, 0);
    // The checksum is the plain sum of the expanded bytes: 97 + 98 + 99 = 294, stored as 26 01 00
    // 00.
    EXPECT_EQ(info.Checksum, 294);
    EXPECT_EQ(info.FileDate, static_cast<int32_t>(kJune2004Noon));
    EXPECT_EQ(info.Attributes, 0x20);
    EXPECT_EQ(info.HeaderPos, 21);
    EXPECT_FALSE(info.Locked);
    TArchiveComponent::FreeFileList(&list);
    EXPECT_TRUE(list.empty());
}

struct THeaderCase {
    const char* name;
    size_t offset;
    std::string bytes;
    const std::type_info& error;
    std::string message;
};

// The worked example with bytes replaced at offset.
std::string Damaged(size_t offset, const std::string& bytes) {
    std::string archive = kWorkedExample;
    // The replacement is as long as what it replaces, so the size stays 54 and later offsets hold:
    // Damaged(5, "ZIP") only turns NON into ZIP.
    archive.replace(offset, bytes.size(), bytes);
    return archive;
}

TEST(ArchiveFormat, ChecksSignatureThenTypeThenMethodString) {
    // The last two rows prove the order. With signature, method and type all wrong the signature
    // error wins; with bytes 5 to 12 replaced, so that method and type are wrong, the type error
    // wins.
    const THeaderCase cases[] = {
        {"LowerCaseSignature", 0, "kvrn", typeid(EInvalidHeader),
         "Can't recognize compressed file header"},
        {"TypeZero", 12, std::string(1, '\0'), typeid(EInvalidHeaderArchiveType),
         "Archive type must be caMulti"},
        {"MethodCase", 5, "lH5", typeid(EUnrecognizedCompressionMethod),
         "Unrecognized compression method: \"lH5\" in header"},
        {"AllThreeWrong", 0, std::string("XVRN\x1Axyz\x03\x00\x00\x00\x07", 13),
         typeid(EInvalidHeader), "Can't recognize compressed file header"},
        {"TypeAndMethodWrong", 5, std::string("xyz\x03\x00\x00\x00\x00", 8),
         typeid(EInvalidHeaderArchiveType), "Archive type must be caMulti"},
    };
    for (const THeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool expanding : {false, true}) {
            TArchiveComponent component;
            TFileList list;
            TMemoryStream stream = MemoryStreamOf(Damaged(c.offset, c.bytes));
            try {
                if (expanding) {
                    component.ExpandFilesStream(stream, &list);
                } else {
                    component.ReadFileListStream(stream, list);
                }
                ADD_FAILURE() << "no error";
            } catch (const std::exception& error) {
                // typeid on the caught reference gives the exact class thrown, so an error derived
                // from the expected one does not pass.
                EXPECT_EQ(typeid(error), c.error);
                EXPECT_EQ(error.what(), c.message);
            }
        }
    }
}

TEST(ArchiveFormat, OnRecognizeDecidesAboutUnknownMethodStrings) {
    for (bool accept : {false, true}) {
        TArchiveComponent component;
        std::string seen;
        component.OnRecognize = [&](const std::string& id, bool& recognized) {
            seen = id;
            recognized = accept;
        };
        TFileList list;
        TMemoryStream stream = MemoryStreamOf(Damaged(5, "ZIP"));
        if (accept) {
            component.ReadFileListStream(stream, list);
            // Accepting the string is enough for listing, as each member header carries its own
            // method byte.
            EXPECT_EQ(list.size(), 1u);
        } else {
            EXPECT_THROW(component.ReadFileListStream(stream, list),
                         EUnrecognizedCompressionMethod);
        }
        EXPECT_EQ(seen, "ZIP");
    }
}

TEST(ArchiveFormat, ShortFilesHoldNoMembers) {
    TArchiveComponent component;
    for (size_t size : {0, 1, 20, 21, 45}) {
        SCOPED_TRACE(size);
        std::string garbage(size, 'x');
        TFileList list;
        TMemoryStream listed = MemoryStreamOf(garbage);
        component.ReadFileListStream(listed, list);  // below 46 bytes nothing is checked
        EXPECT_TRUE(list.empty());
        TMemoryStream expanded = MemoryStreamOf(garbage);
        // Expansion checks the header as soon as 21 bytes are there, while listing waits for 46,
        // an archive header and one member header. So 21 and 45 bytes of garbage list as empty but
        // fail to expand.
        if (size < 21) {
            component.ExpandFilesStream(expanded, &list);
        } else {
            EXPECT_THROW(component.ExpandFilesStream(expanded, &list), EInvalidHeader);
        }
    }
    TFileList list;
    TMemoryStream headerOnly = MemoryStreamOf(RawArchive({}, "LH5"));
    component.ExpandFilesStream(headerOnly, &list);
    EXPECT_TRUE(list.empty());
}

TEST(ArchiveFormat, DamagedMemberHeadersEndTheList) {
    TRawMember good = PlainMember("a.txt", "abc");
    TRawMember negativeName = PlainMember("b.txt", "xyz");
    negativeName.Header.NameLength = -5;
    TRawMember negativeStored = PlainMember("c.txt", "xyz");
    negativeStored.Header.StoredSize = -46;  // would lead back to the member header itself
    for (const TRawMember& bad : {negativeName, negativeStored}) {
        // The good member after the bad one must not appear: the reader stops at the damage
        // instead of searching for the next header.
        std::string archive = RawArchive({good, bad, good});
        TArchiveComponent component;
        TFileList list;
        TMemoryStream stream = MemoryStreamOf(archive);
        component.ReadFileListStream(stream, list);
        EXPECT_EQ(list.size(), 1u);
    }
    // A name cut short by the end of the file ends the list as well.
    TArchiveComponent component;
    TFileList list;
    // The cut keeps the first member (54 bytes), the second one's header (25) and two of the five
    // bytes of its name.
    TMemoryStream cut = MemoryStreamOf(RawArchive({good, good}).substr(0, 54 + 25 + 2));
    component.ReadFileListStream(cut, list);
    EXPECT_EQ(list.size(), 1u);
}

TEST(ArchiveFormat, DosDatesConvertBothWaysAndInvalidOnesAreRefused) {
    // The value is 0x30CF6000. The high half holds year 24 after 1980, month 6 and day 15; the low
    // half holds hour 12 in its top five bits.
    std::optional<time_t> noon = DosDateToTime(kJune2004Noon);
    ASSERT_TRUE(noon);
    std::tm local{};
    localtime_r(&*noon, &local);
    EXPECT_EQ(local.tm_year, 104);
    EXPECT_EQ(local.tm_mon, 5);
    EXPECT_EQ(local.tm_mday, 15);
    EXPECT_EQ(local.tm_hour, 12);
    EXPECT_EQ(TimeToDosDate(*noon), kJune2004Noon);
    // Month 0, month 13, 30 February, hour 24, 62 seconds.
    for (uint32_t bad : {0x300F6000u, 0x31AF6000u, 0x305E6000u, 0x30CFC000u, 0x30CF601Fu}) {
        EXPECT_FALSE(DosDateToTime(bad)) << std::hex << bad;
    }
    // Time 0 falls in 1970, which the format cannot express. 0x0021 is year 0, month 1 (1 << 5)
    // and day 1.
    EXPECT_EQ(TimeToDosDate(0), 0x00210000u);  // before 1980: 1 January 1980
}

TEST(Cp1252, ConvertsEveryByteAndBack) {
    // Byte 81 has no character in Windows-1252 and maps to U+0081, which is what lets every byte
    // survive the way there and back.
    EXPECT_EQ(Cp1252ToUtf8("\x80\x81\x9F\xA0\xE9"), "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xA9");
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    // In turn: a cut sequence, an overlong slash, a surrogate, a valid character outside
    // Windows-1252 and another cut sequence.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\xE2\x82"}) {
        EXPECT_FALSE(Utf8ToCp1252(bad)) << bad;
    }
}

}  // namespace
