#pragma once
// The content codings a server may apply to a body it was not asked to code: gzip and deflate
// are undone as the bytes arrive, so that the file saved is the file itself.
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

using TDecodedSink = std::function<void(std::string_view)>;

class THttpContentDecoder {
  public:
    // The decoder of a Content-Encoding value (lower case): null for none or "identity"; a
    // coding other than gzip, x-gzip and deflate raises an error that names it.
    static std::unique_ptr<THttpContentDecoder> For(const std::string& coding);

    explicit THttpContentDecoder(std::string coding);
    ~THttpContentDecoder();
    THttpContentDecoder(const THttpContentDecoder&) = delete;
    THttpContentDecoder& operator=(const THttpContentDecoder&) = delete;

    // Decodes the next coded bytes, handing what they decode to to sink; raises when they are
    // not of the coding.
    void Feed(std::string_view coded, const TDecodedSink& sink);
    // Raises when the coded data stopped before its end.
    void Finish() const;

  private:
    void Start(int windowBits);
    [[noreturn]] void RaiseCorrupt() const;

    std::string FCoding;
    z_stream FStream{};
    bool FStarted = false;
    bool FEnded = false;  // the last coded stream reached its end
};
