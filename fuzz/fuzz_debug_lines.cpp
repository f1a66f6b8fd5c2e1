// Splits arbitrary text into debug-list items and checks that the splitting loses nothing and
// that no password command or proxy credentials reach the list unmasked.
#include <cstdint>
#include <string>
#include <vector>

#include "app/run/DebugLines.h"
#include "fuzz/FuzzSupport.h"
#include "platform/DebugPrefixes.h"

namespace {

const char* const kPrefixes[] = {kStatusPrefix, kSentPrefix, kReceivedPrefix, kRunNotePrefix};
const std::string kPasswordCommand = "PASS ";
const std::string kProxyCredentials = "Proxy-Authorization";

// How many leading characters of line may show: all of them, unless it carries a password.
size_t VisiblePart(const std::string& line) {
    if (line.starts_with(kPasswordCommand)) return kPasswordCommand.size();
    if (line.starts_with(kProxyCredentials)) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos) return colon + 1;
    }
    return line.size();
}

// text as the items should give it back: CR LF and CR both one CR, no CR at the very end.
std::string LinesJoinedByCr(const std::string& text) {
    std::string joined;
    for (size_t i = 0; i < text.size(); ++i) {
        joined += text[i];
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    if (!joined.empty() && joined.back() == '\r') joined.pop_back();
    return joined;
}

// The items without their prefix; stops the run if one lacks it.
std::vector<std::string> Unprefixed(const std::string& prefix,
                                    const std::vector<std::string>& items) {
    std::vector<std::string> lines;
    for (const std::string& item : items) {
        FuzzCheck(item.starts_with(prefix), "every item starts with the prefix");
        lines.push_back(item.substr(prefix.size()));
    }
    return lines;
}

// Checks each line against the text it came from: equal where it may show, stars elsewhere.
void CheckLines(const std::string& text, const std::vector<std::string>& lines) {
    const std::string joined = LinesJoinedByCr(text);
    size_t at = 0;
    for (const std::string& line : lines) {
        FuzzCheck(at + line.size() <= joined.size(), "the items hold no more than the text");
        const std::string original = joined.substr(at, line.size());
        const size_t visible = VisiblePart(original);
        FuzzCheck(line.compare(0, visible, original, 0, visible) == 0,
                  "text outside passwords is shown unchanged");
        FuzzCheck(line.find_first_not_of('*', visible) == std::string::npos,
                  "every password character shows as a star");
        at += line.size();
        FuzzCheck(at == joined.size() || joined[at] == '\r', "items end where lines end");
        ++at;
    }
    FuzzCheck(at == joined.size() + 1 || (lines.empty() && joined.empty()),
              "the items hold the whole text, one item per line");
    FuzzCheck(!text.empty() || lines.empty(), "empty text makes no item");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string prefix = kPrefixes[data[0] % std::size(kPrefixes)];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckLines(text, Unprefixed(prefix, DebugLineItems(prefix, text)));
    return 0;
}
