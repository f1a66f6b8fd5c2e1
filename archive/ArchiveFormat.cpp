/*
 * Turns the archive's two headers into their stored bytes and back, and converts between MS-DOS
 * dates and local time. The packing and unpacking functions are mirror images built on the same
 * little-endian helpers, so a field offset changed in one must be changed in its partner. They
 * check nothing, which leaves judging the values of a damaged header to the caller. The date
 * functions also pair up, but only the one reading a stored date can fail, because the other holds
 * its year to what the format can express.
 */
#include "archive/ArchiveFormat.h"

#include <algorithm>

namespace {

// Stores value little-endian in size bytes at out.
void PutLE(uint8_t* out, uint32_t value, int size) {
    // The size must be at most 4: a shift by 32 bits or more is undefined for a 32-bit value.
    for (int i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads size little-endian bytes at in.
uint32_t GetLE(const uint8_t* in, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}

constexpr int kDosBaseYear = 1980;
constexpr int kDosLastYear = kDosBaseYear + 127;

// Days in the month of the given year (month 1..12).
int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The century rule matters within the DOS range: 2000 has a 29 February, 2100 has none.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::array<uint8_t, kArchiveHeaderSize> PackArchiveHeader(const TArchiveHeader& header) {
    std::array<uint8_t, kArchiveHeaderSize> out{};
    std::copy(header.Signature.begin(), header.Signature.end(), out.begin());
    // An ID longer than three characters is cut, and a shorter one leaves zero bytes, since the
    // array starts cleared.
    for (size_t i = 0; i < 3 && i < header.CompressID.size(); ++i) {
        out[5 + i] = static_cast<uint8_t>(header.CompressID[i]);
    }
    PutLE(&out[8], static_cast<uint32_t>(header.TotalSize), 4);
    out[12] = header.ArchiveType;
    PutLE(&out[13], static_cast<uint32_t>(header.Reserved), 4);
    PutLE(&out[17], static_cast<uint32_t>(header.KeyMark), 4);
    return out;
}

TArchiveHeader UnpackArchiveHeader(const uint8_t* bytes) {
    TArchiveHeader header;
    std::copy(bytes, bytes + 5, header.Signature.begin());
    header.CompressID.assign(reinterpret_cast<const char*>(bytes + 5), 3);
    header.TotalSize = static_cast<int32_t>(GetLE(bytes + 8, 4));
    header.ArchiveType = bytes[12];
    header.Reserved = static_cast<int32_t>(GetLE(bytes + 13, 4));
    header.KeyMark = static_cast<int32_t>(GetLE(bytes + 17, 4));
    return header;
}

std::array<uint8_t, kMemberHeaderSize> PackMemberHeader(const TMemberHeader& header) {
    std::array<uint8_t, kMemberHeaderSize> out{};
    PutLE(&out[0], static_cast<uint16_t>(header.NameLength), 2);
    PutLE(&out[2], header.FileDate, 4);
    PutLE(&out[6], static_cast<uint16_t>(header.Attributes), 2);
    PutLE(&out[8], static_cast<uint32_t>(header.ExpandedSize), 4);
    PutLE(&out[12], static_cast<uint32_t>(header.StoredSize), 4);
    out[16] = header.Method;
    PutLE(&out[17], static_cast<uint32_t>(header.Checksum), 4);
    PutLE(&out[21], static_cast<uint32_t>(header.LockState), 4);
    return out;
}

TMemberHeader UnpackMemberHeader(const uint8_t* bytes) {
    TMemberHeader header;
    // The cast restores the sign: stored bytes FF FF become -1, so a damaged header can give a
    // negative length.
    header.NameLength = static_cast<int16_t>(GetLE(bytes, 2));
    header.FileDate = GetLE(bytes + 2, 4);
    header.Attributes = static_cast<int16_t>(GetLE(bytes + 6, 2));
    header.ExpandedSize = static_cast<int32_t>(GetLE(bytes + 8, 4));
    header.StoredSize = static_cast<int32_t>(GetLE(bytes + 12, 4));
    header.Method = bytes[16];
    header.Checksum = static_cast<int32_t>(GetLE(bytes + 17, 4));
    header.LockState = static_cast<int32_t>(GetLE(bytes + 21, 4));
    return header;
}

std::optional<int> MethodNumber(const std::string& compressID) {
    for (size_t i = 0; i < kMethodStrings.size(); ++i) {
        if (compressID == kMethodStrings[i]) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::string FoldedMemberName(const std::string& stored) {
    std::string folded = stored;
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

// Takes the bit fields apart from the top: 7 bits of year, 4 month, 5 day, 5 hour, 6 minute and 5
// of seconds halved. For example, 0x586F73C5 gives 44, 3, 15, 14, 30 and 5, which is 15 March
// 2024, 14:30:10.
std::optional<time_t> DosDateToTime(uint32_t dosDate) {
    int year = kDosBaseYear + static_cast<int>(dosDate >> 25);
    int month = static_cast<int>((dosDate >> 21) & 0x0F);
    int day = static_cast<int>((dosDate >> 16) & 0x1F);
    int hour = static_cast<int>((dosDate >> 11) & 0x1F);
    int minute = static_cast<int>((dosDate >> 5) & 0x3F);
    int second = static_cast<int>(dosDate & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    // The seconds field can hold 30 and 31, which would mean 60 and 62 seconds.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value makes mktime work out itself whether summer time applied on that date.
    local.tm_isdst = -1;
    time_t when = std::mktime(&local);
    // No valid date is lost here: -1 is a moment in 1969, and DOS years begin with 1980.
    if (when == static_cast<time_t>(-1)) return std::nullopt;
    return when;
}

uint32_t TimeToDosDate(time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    int year = local.tm_year + 1900;
    if (year < kDosBaseYear) return (1u << 21) | (1u << 16);  // 1 January 1980, midnight
    // Only the year is held back; month, day and time of day stay as they are.
    if (year > kDosLastYear) year = kDosLastYear;
    uint32_t date = (static_cast<uint32_t>(year - kDosBaseYear) << 9) |
                    (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                    static_cast<uint32_t>(local.tm_mday);
    // Seconds lose their lowest bit, so 11 comes back as 10. A leap second of 60 is first held to
    // 59, because 30 in this field would be refused by DosDateToTime.
    uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                    (static_cast<uint32_t>(local.tm_min) << 5) |
                    static_cast<uint32_t>(std::min(local.tm_sec, 59) / 2);
    return (date << 16) | time;
}
