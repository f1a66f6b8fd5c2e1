#include "protocols/http/HttpBody.h"

#include <limits>

namespace {
// offset + length, or the largest count when the sum would not fit: a server may announce any
// length.
int64_t CappedSum(int64_t offset, int64_t length) {
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    return length > kLargest - offset ? kLargest : offset + length;
}
}  // namespace

THttpBody::THttpBody(const THttpResponseHead& head, TStream& target, int64_t offset,
                     THttpWorkEvents events)
    : FTarget(target),
      FOffset(offset),
      FEvents(std::move(events)),
      FDecoder(THttpContentDecoder::For(head.ContentEncoding())) {
    if (!head.Chunked()) {
        const int64_t length = head.ContentLength();
        BeginWork(length < 0 ? 0 : CappedSum(offset, length));
        return;
    }
    THttpChunkDecoder& chunks = FChunks.emplace();
    chunks.OnChunkBegin = [this](int64_t size) { BeginWork(size); };
    chunks.OnChunkData = [this](std::string_view data) { Deliver(data); };
    chunks.OnChunkEnd = [this] { EndWork(); };
}

void THttpBody::Feed(std::string_view raw) {
    if (FChunks)
        FChunks->Feed(raw);
    else
        Deliver(raw);
}

void THttpBody::EndWork() {
    if (!FWorking) return;
    FWorking = false;
    if (FEvents.End) FEvents.End();
}

void THttpBody::Finish() const {
    if (FDecoder) FDecoder->Finish();
}

// Starts a work cycle of total bytes.
void THttpBody::BeginWork(int64_t total) {
    FWorking = true;
    FCycleDone = 0;
    if (FEvents.Begin) FEvents.Begin(total);
}

// Writes data to the target, decoded when it is coded, and reports the cycle's count of the
// bytes as they arrived.
void THttpBody::Deliver(std::string_view data) {
    if (FDecoder)
        FDecoder->Feed(data, [this](std::string_view decoded) { Keep(decoded); });
    else
        Keep(data);
    FReceived += static_cast<int64_t>(data.size());
    FCycleDone += static_cast<int64_t>(data.size());
    if (FEvents.Work) FEvents.Work((FChunks ? 0 : FOffset) + FCycleDone);
}

// Writes bytes of the file to the target.
void THttpBody::Keep(std::string_view data) {
    FTarget.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}
