#pragma once
// The archive container: a 21-byte archive header, then per member a 25-byte member header,
// the name and the stored data. All integers little-endian, no padding, no directory.
#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

constexpr int kArchiveHeaderSize = 21;  // bytes
constexpr int kMemberHeaderSize = 25;   // bytes
constexpr uint8_t caMulti = 1;          // the one archive type accepted
constexpr std::array<uint8_t, 5> kArchiveSignature = {'K', 'V', 'R', 'N', 0x1A};
// Method strings by method number.
constexpr std::array<const char*, 5> kMethodStrings = {"NON", "RLE", "LZH", "CUS", "LH5"};
constexpr int16_t kAttributeReadOnly = 0x01;
constexpr int16_t kAttributeArchive = 0x20;

struct TArchiveHeader {
    std::array<uint8_t, 5> Signature = kArchiveSignature;
    std::string CompressID;  // three characters
    int32_t TotalSize = 0;   // sum of the members' expanded sizes
    uint8_t ArchiveType = caMulti;
    int32_t Reserved = 0;
    int32_t KeyMark = 0;  // 2 when written with a key
};

struct TMemberHeader {
    int16_t NameLength = 0;
    uint32_t FileDate = 0;  // MS-DOS date (high word) and time (low word), local time
    int16_t Attributes = 0;
    int32_t ExpandedSize = 0;
    int32_t StoredSize = 0;
    uint8_t Method = 0;
    int32_t Checksum = 0;   // 32-bit wrapping byte sum of the expanded data
    int32_t LockState = 0;  // > 0 locked; 2 also scrambled
};

// The 21 header bytes as stored.
std::array<uint8_t, kArchiveHeaderSize> PackArchiveHeader(const TArchiveHeader& header);
// The fields of 21 stored header bytes; nothing is checked.
TArchiveHeader UnpackArchiveHeader(const uint8_t* bytes);
// The 25 member header bytes as stored.
std::array<uint8_t, kMemberHeaderSize> PackMemberHeader(const TMemberHeader& header);
// The fields of 25 stored member header bytes; nothing is checked.
TMemberHeader UnpackMemberHeader(const uint8_t* bytes);

// The method number of a method string, or none when it is not one of the five.
std::optional<int> MethodNumber(const std::string& compressID);

// A stored member name with the letters a-z made capitals: names that are equal this way are
// one name where names are compared without regard to case (every other byte counts exactly).
std::string FoldedMemberName(const std::string& stored);

// Local time of an MS-DOS date and time, or none when the value is not a valid date.
std::optional<time_t> DosDateToTime(uint32_t dosDate);
// The MS-DOS date of a local time, held to the years the format can express (1980..2107).
uint32_t TimeToDosDate(time_t when);
