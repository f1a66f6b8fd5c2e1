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
    : target_(target),
      offset_(offset),
      events_(std::move(events)),
      decoder_(THttpContentDecoder::For(head.ContentEncoding())) {
    if (!head.Chunked()) {
        const int64_t length = head.ContentLength();
        BeginWork(length < 0 ? 0 : CappedSum(offset, length));
        return;
    }
    THttpChunkDecoder& chunks = chunks_.emplace();
    chunks.OnChunkBegin = [this](int64_t size) { BeginWork(size); };
    chunks.OnChunkData = [this](std::string_view data) { Deliver(data); };
    chunks.OnChunkEnd = [this] { EndWork(); };
}

void THttpBody::Feed(std::string_view raw) {
    if (chunks_)
        chunks_->Feed(raw);
    else
        Deliver(raw);
}

void THttpBody::EndWork() {
    if (!working_) return;
    working_ = false;
    if (events_.End) events_.End();
}

void THttpBody::Finish() const {
    if (decoder_) decoder_->Finish();
}

// Starts a work cycle of total bytes.
void THttpBody::BeginWork(int64_t total) {
    working_ = true;
    cycleDone_ = 0;
    if (events_.Begin) events_.Begin(total);
}

// Writes data to the target, decoded when it is coded, and reports the cycle's count of the
// bytes as they arrived.
void THttpBody::Deliver(std::string_view data) {
    if (decoder_)
        decoder_->Feed(data, [this](std::string_view decoded) { Keep(decoded); });
    else
        Keep(data);
    received_ += static_cast<int64_t>(data.size());
    cycleDone_ += static_cast<int64_t>(data.size());
    if (events_.Work) events_.Work((chunks_ ? 0 : offset_) + cycleDone_);
}

// Writes bytes of the file to the target.
void THttpBody::Keep(std::string_view data) {
    target_.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}
