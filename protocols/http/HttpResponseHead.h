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

    bool Complete() const { return FComplete; }
    bool Interim() const { return FStatusCode >= 100 && FStatusCode < 200; }
    bool Success() const { return FStatusCode >= 200 && FStatusCode < 300; }
    int StatusCode() const { return FStatusCode; }
    // The status line without its line end, as the message of a failed request.
    const std::string& StatusLine() const { return FStatusLine; }
    // The announced body length, -1 when none was announced or the body comes in chunks.
    int64_t ContentLength() const { return FChunked ? -1 : FContentLength; }
    bool Chunked() const { return FChunked; }
    // The Content-Encoding header's value in lower case, as sent otherwise; empty when absent.
    const std::string& ContentEncoding() const { return FContentEncoding; }
    // The ETag and Last-Modified headers' values as sent, empty when absent.
    const std::string& ETag() const { return FEtag; }
    const std::string& LastModified() const { return FLastModified; }
    // The Retry-After header's value as sent, empty when absent.
    const std::string& RetryAfter() const { return FRetryAfter; }
    // What a Content-Range header of the form "bytes first-last/length" names: its first byte
    // and the whole file's length; -1 when absent or not of that form.
    int64_t RangeFirst() const { return FRangeFirst; }
    int64_t RangeLength() const { return FRangeLength; }

  private:
    void AddHeader(std::string_view name, std::string_view value);
    void AddContentRange(std::string_view value);

    std::string FStatusLine;
    int FStatusCode = 0;
    int64_t FContentLength = -1;
    bool FChunked = false;
    bool FComplete = false;
    std::string FContentEncoding;
    std::string FEtag;
    std::string FLastModified;
    std::string FRetryAfter;
    int64_t FRangeFirst = -1;
    int64_t FRangeLength = -1;
};
