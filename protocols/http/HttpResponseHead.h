#pragma once
// The status line and the headers of one HTTP response that the client acts on, built up line
// by line as they arrive. A new status line (after an interim 1xx or a redirection) starts afresh.
#include <cstdint>
#include <string>
#include <string_view>

class THttpResponseHead {
  public:
    // Takes one raw header line as received, line end included.
    void AddLine(std::string_view line);

    bool Complete() const { return complete_; }
    bool Interim() const { return statusCode_ >= 100 && statusCode_ < 200; }
    bool Success() const { return statusCode_ >= 200 && statusCode_ < 300; }
    int StatusCode() const { return statusCode_; }
    // The status line without its line end, as the message of a failed request.
    const std::string& StatusLine() const { return statusLine_; }
    // The announced body length, -1 when none was announced or the body comes in chunks.
    int64_t ContentLength() const { return chunked_ ? -1 : contentLength_; }
    bool Chunked() const { return chunked_; }
    // The Content-Encoding header's value in lower case, as sent otherwise; empty when absent.
    const std::string& ContentEncoding() const { return contentEncoding_; }
    // The ETag and Last-Modified headers' values as sent, empty when absent.
    const std::string& ETag() const { return etag_; }
    const std::string& LastModified() const { return lastModified_; }
    // The Retry-After header's value as sent, empty when absent.
    const std::string& RetryAfter() const { return retryAfter_; }
    // What a Content-Range header of the form "bytes first-last/length" names: its first byte
    // and the whole file's length; -1 when absent or not of that form.
    int64_t RangeFirst() const { return rangeFirst_; }
    int64_t RangeLength() const { return rangeLength_; }

  private:
    void AddHeader(std::string_view name, std::string_view value);
    void AddContentRange(std::string_view value);

    std::string statusLine_;
    int statusCode_ = 0;
    int64_t contentLength_ = -1;
    bool chunked_ = false;
    bool complete_ = false;
    std::string contentEncoding_;
    std::string etag_;
    std::string lastModified_;
    std::string retryAfter_;
    int64_t rangeFirst_ = -1;
    int64_t rangeLength_ = -1;
};
