#pragma once
// The body of a success response to GET on its way into the target: taken out of its chunks and
// its content coding, and counted in work cycles (one for the whole body, or one per chunk) of
// the bytes as they arrive.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Stream.h"
#include "protocols/http/HttpChunkDecoder.h"
#include "protocols/http/HttpContentDecoder.h"
#include "protocols/http/HttpResponseHead.h"

// The work events of a body: a cycle's announced length (0 when unknown), the count so far,
// the cycle's end.
struct THttpWorkEvents {
    std::function<void(int64_t)> Begin;
    std::function<void(int64_t)> Work;
    std::function<void()> End;
};

class THttpBody {
  public:
    // The body of head into target, which holds offset bytes of the file before it (a part's
    // cycle counts as the rest of the whole file); begins the body's cycle unless it is chunked.
    // A content coding other than gzip and deflate raises.
    THttpBody(const THttpResponseHead& head, TStream& target, int64_t offset,
              THttpWorkEvents events);
    THttpBody(const THttpBody&) = delete;
    THttpBody& operator=(const THttpBody&) = delete;

    // Takes the next bytes of the body as they came.
    void Feed(std::string_view raw);
    // Ends the work cycle under way, if any.
    void EndWork();
    // Raises when a coded body stopped before its end.
    void Finish() const;
    // The body's bytes received, as they came.
    int64_t Received() const { return FReceived; }

  private:
    void BeginWork(int64_t total);
    void Deliver(std::string_view data);
    void Keep(std::string_view data);

    TStream& FTarget;
    int64_t FOffset;
    THttpWorkEvents FEvents;
    std::optional<THttpChunkDecoder> FChunks;
    std::unique_ptr<THttpContentDecoder> FDecoder;
    bool FWorking = false;   // a work cycle has begun and not yet ended
    int64_t FCycleDone = 0;  // bytes received in this work cycle
    int64_t FReceived = 0;
};
