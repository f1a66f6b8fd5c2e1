// Reads arbitrary bytes as a published digest file and checks what a found digest must be: the
// digits of a line that names the archive, unchanged by a line for another file added after it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "app/integrity/PublishedDigest.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exception.h"

namespace {

const std::string kArchive = "Source_1.lzh";

// The digest text gives for the archive, or the reason it gives none.
struct TOutcome {
    std::optional<TSha256Digest> Digest;
    std::string Reason;
    bool operator==(const TOutcome&) const = default;
};

TOutcome Read(const std::string& text) {
    try {
        return {PublishedDigestFor(text, kArchive), ""};
    } catch (const Exception& error) {
        return {std::nullopt, error.what()};
    }
}

// text with its letters in lower case.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TOutcome outcome = Read(text);
    if (outcome.Digest) {
        const std::string hex = DigestHex(*outcome.Digest);
        FuzzCheck(Lower(text).find(hex) != std::string::npos, "the digest is in the text");
        FuzzCheck(text.find(kArchive) != std::string::npos, "the text names the archive");
    }
    const std::string other = std::string(64, 'a') + "  Other.lzh\n";
    FuzzCheck(Read(text + "\n" + other) == outcome, "a line for another file changes nothing");
    return 0;
}
