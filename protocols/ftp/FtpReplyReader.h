#pragma once
// Turns the bytes of an FTP control connection into complete replies. Pure: it owns no socket,
// so the same bytes always give the same replies or the same error.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Longest reply line accepted, in bytes, without its line end.
constexpr size_t kFtpMaxLineLength = 16384;

// Most lines, and most bytes of text in all, one reply may hold. Greetings and login messages,
// the longest replies this client gets, run to dozens of lines; a reply far past that is a peer
// sending without end, which would only fill memory and the debug list.
constexpr size_t kFtpMaxReplyLines = 1000;
constexpr size_t kFtpMaxReplyBytes = 256 * 1024;

// One complete reply: its three-digit code and its text lines without the code.
struct TFtpReply {
    int Code = 0;
    std::vector<std::string> Lines;

    // The text lines joined with line breaks: the message of an error about this reply.
    std::string Text() const;
};

class TFtpReplyReader {
  public:
    // Adds received bytes; once an unfinished line passes kFtpMaxLineLength, no more are kept.
    void Feed(const char* data, size_t size);
    // Takes the next complete reply, if one has arrived; raises Exception on a malformed reply,
    // a reply over kFtpMaxReplyLines lines or kFtpMaxReplyBytes bytes or, once the replies
    // before it are taken, a line over kFtpMaxLineLength bytes.
    std::optional<TFtpReply> Next();
    // Whether bytes have arrived that no reply taken so far holds.
    bool HoldsMore() const { return FTaken < FPending.size() || FPartial.has_value(); }

  private:
    std::optional<std::string> TakeLine();
    void AddToPartial(std::string text);

    std::string FPending;               // bytes not yet split into lines
    size_t FTaken = 0;                  // bytes of FPending already split off
    size_t FUnfinishedLength = 0;       // bytes received since the last line feed
    bool FOverflowed = false;           // the unfinished line passed the limit
    std::optional<TFtpReply> FPartial;  // a multi-line reply still waiting for its last line
    size_t FPartialBytes = 0;           // the bytes of text in FPartial
};
