/*
 * Turns raw response header lines, fed one at a time, into the few fields the accessors report.
 * Each line is trimmed, then treated as a status line, as the blank line that ends the head, or as
 * a name and value split at the colon. Lines must come in the order received, because a status
 * line wipes what earlier ones stored. Malformed numbers and ranges raise nothing: they leave the
 * field at its unknown value.
 */
#include "protocols/http/HttpResponseHead.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {
// Drops blanks and the line end around a header part.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Compares header names without regard to case.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for a negative char, which an 8-bit byte
               // can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The decimal number that is all of text, -1 when it is not one.
int64_t WholeNumber(std::string_view text) {
    // Trailing text and overflow both count as no number: "12a" stops before the end and gives -1.
    int64_t number = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? number : -1;
}

// text with its letters in lower case.
std::string LowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Whether a header value names the chunked coding.
bool NamesChunked(std::string_view value) {
    // A search, not a comparison, so that a list such as "gzip, chunked" matches too.
    return LowerCase(value).find("chunked") != std::string::npos;
}
}  // namespace

void THttpResponseHead::AddLine(std::string_view line) {
    line = Trim(line);
    // The reset also clears FComplete, so the head of an interim response does not pass for the
    // end of the next one.
    if (line.starts_with("HTTP/")) {
        *this = THttpResponseHead();
        FStatusLine = line;
        size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            // "HTTP/1.1 206 Partial Content" gives "206"; a code that does not parse leaves
            // FStatusCode at 0.
            std::string_view code = line.substr(blank + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), FStatusCode);
        }
    } else if (line.empty()) {
        FComplete = true;
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        // Only the first colon splits, so a date's "10:20:30" stays whole in the value. A line
        // without a colon is ignored.
        AddHeader(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
}

// Keeps what the client needs of one header.
void THttpResponseHead::AddHeader(std::string_view name, std::string_view value) {
    if (SameName(name, "Content-Length")) {
        FContentLength = WholeNumber(value);
    } else if (SameName(name, "Transfer-Encoding")) {
        FChunked = NamesChunked(value);
    } else if (SameName(name, "Content-Encoding")) {
        FContentEncoding = LowerCase(value);
    } else if (SameName(name, "ETag")) {
        FEtag = value;
    } else if (SameName(name, "Last-Modified")) {
        FLastModified = value;
    } else if (SameName(name, "Retry-After")) {
        FRetryAfter = value;
    } else if (SameName(name, "Content-Range")) {
        AddContentRange(value);
    }
}

// Reads "bytes first-last/length"; anything else leaves the range unknown.
void THttpResponseHead::AddContentRange(std::string_view value) {
    constexpr std::string_view kUnit = "bytes ";
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    // A missing slash is npos and passes this test; slash + 1 then wraps to 0, the whole value is
    // read as the length, and its -1 is turned down below.
    if (!value.starts_with(kUnit) || dash == std::string_view::npos || slash < dash) return;
    const int64_t first = WholeNumber(value.substr(kUnit.size(), dash - kUnit.size()));
    const int64_t last = WholeNumber(value.substr(dash + 1, slash - dash - 1));
    const int64_t length = WholeNumber(value.substr(slash + 1));
    // "bytes 500-999/1000" gives 500, 999 and 1000 and is kept. A length of "*" reads as -1 and
    // fails, so both fields are set together or not at all.
    if (first < 0 || last < first || length <= last) return;
    FRangeFirst = first;
    FRangeLength = length;
}
