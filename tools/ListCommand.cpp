// list: a table of the members with their sizes, method, checksum, attributes, lock and date,
// under a header line and above a totals line.
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "archive/ArchiveComponent.h"
#include "tools/ToolCommands.h"
#include "tools/ToolText.h"

namespace {

constexpr const char* kHeader =
    "      Size     Stored  Ratio Meth Checksum Attr Lock   Date                Name";
constexpr const char* kRule =
    "---------- ---------- ------ ---- -------- ---- ------ ------------------- ----";

// The method string of a member's method number, or "#N" for a number without one.
std::string MethodName(uint8_t method) {
    return method < kMethodStrings.size() ? kMethodStrings[method] : "#" + std::to_string(method);
}

// A member date as "YYYY-MM-DD HH:MM:SS", or "invalid date".
std::string DateText(uint32_t dosDate) {
    std::optional<time_t> when = DosDateToTime(dosDate);
    if (!when) return "invalid date";
    std::tm local{};
    localtime_r(&*when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The Windows attributes read-only, hidden, system and archive as "RHSA", "-" for each not set.
std::string AttributeText(int16_t attributes) {
    const std::pair<int16_t, char> letters[] = {{0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x20, 'A'}};
    std::string text;
    for (const auto& [bit, letter] : letters) text += (attributes & bit) ? letter : '-';
    return text;
}

// Stored size as a percentage of the expanded size; "-" for nothing expanded.
std::string RatioText(int64_t stored, int64_t expanded) {
    if (expanded <= 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(stored) / static_cast<double>(expanded));
    return text;
}

}  // namespace

int ListCommand(const TArgumentList& args) {
    std::vector<std::string> operands = Operands(args);
    if (operands.empty()) throw TUsageError{"no archive given"};
    if (operands.size() > 1) throw TUsageError{"unexpected argument " + operands[1]};
    TArchiveComponent component;
    TFileList list;
    component.ReadFileList(operands.front(), list);
    std::printf("%s\n%s\n", kHeader, kRule);
    int64_t expanded = 0;
    int64_t stored = 0;
    for (const TFileListEntry& entry : list) {
        const TCompressedFileInfo& info = *entry.Info;
        std::printf("%10" PRId32 " %10" PRId32 " %6s %-4s %08" PRIx32 " %s %-6s %s %s\n",
                    info.ExpandedSize, info.StoredSize,
                    RatioText(info.StoredSize, info.ExpandedSize).c_str(),
                    MethodName(info.Method).c_str(), static_cast<uint32_t>(info.Checksum),
                    AttributeText(info.Attributes).c_str(), info.Locked ? "locked" : "-",
                    DateText(static_cast<uint32_t>(info.FileDate)).c_str(),
                    DisplayName(std::string(entry.Name)).c_str());
        expanded += info.ExpandedSize;
        stored += info.StoredSize;
    }
    std::printf("%s\n%10" PRId64 " %10" PRId64 " %6s %s\n", kRule, expanded, stored,
                RatioText(stored, expanded).c_str(),
                CountOf(static_cast<int64_t>(list.size()), "member").c_str());
    return 0;
}
