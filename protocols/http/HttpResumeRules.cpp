/*
 * Decides whether bytes already held can be extended by a ranged GET. ValidatorOf picks the mark
 * of the file's version from one response, RangeHeaderLines sends it with the offset, and
 * JudgeResumedHead checks the answer against both. FileSizeOf and ShortOfTheFile then tell whether
 * the result is whole.
 */
#include "protocols/http/HttpResumeRules.h"

namespace {
// Whether a response names another version of the file than validator: the server did not
// heed If-Range.
bool NamesAnotherVersion(const THttpResponseHead& head, const std::string& validator) {
    // A strong ETag begins with a quote and a date does not, which tells which header to compare.
    const bool isETag = validator.starts_with("\"");
    const std::string& named = isETag ? head.ETag() : head.LastModified();
    // A response that leaves the header out is not held to contradict the validator.
    return !named.empty() && named != validator;
}

bool ContentCoded(const THttpResponseHead& head) {
    return !head.ContentEncoding().empty() && head.ContentEncoding() != "identity";
}
}  // namespace

std::string ValidatorOf(const THttpResponseHead& head) {
    if (ContentCoded(head)) return "";
    if (!head.ETag().empty() && !head.ETag().starts_with("W/")) return head.ETag();
    return head.LastModified();
}

std::vector<std::string> RangeHeaderLines(int64_t offset, const std::string& validator) {
    return {"Range: bytes=" + std::to_string(offset) + "-", "If-Range: " + validator};
}

THttpResumeVerdict JudgeResumedHead(const THttpResponseHead& head, int64_t offset,
                                    const std::string& validator) {
    // Any status but 206 lands here, so error statuses have to be dealt with before the call.
    if (head.StatusCode() != kPartialContent) return THttpResumeVerdict::Replace;
    if (offset == 0 || head.RangeFirst() != offset || NamesAnotherVersion(head, validator) ||
        ContentCoded(head))
        return THttpResumeVerdict::Refuse;
    return THttpResumeVerdict::Continue;
}

int64_t FileSizeOf(const THttpResponseHead& head) {
    // For 206, Content-Length would cover the part alone.
    if (head.StatusCode() == kPartialContent) return head.RangeLength();
    return ContentCoded(head) ? -1 : head.ContentLength();
}

std::optional<std::string> ShortOfTheFile(int64_t held, int64_t total) {
    // Holding more than total is reported as well, not just less.
    if (total < 0 || held == total) return std::nullopt;
    return "The server's part ends at byte " + std::to_string(held) + " of a file of " +
           std::to_string(total) + " bytes.";
}
