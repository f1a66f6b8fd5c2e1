#pragma once
// The codec state shared by all methods of one archive component: the buffered byte source and
// sink, the running checksum, progress and cancel, and key unscrambling. RunCodec sets it up
// for each member; the LZ decoders read through a bit reader and write whole pieces of their
// history with PutBytes, the others call GetByte and PutByte. Nothing gives up the time slice
// between buffers: the kernel's scheduler preempts anyway, the window is served from the
// progress handler, and a yield per 8 KiB cost LH5 decoding 15% on a busy machine.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Stream.h"

constexpr int kCodecBufferSize = 8192;  // bytes per stream read and write
constexpr uint8_t RLEMarker = 0x94;
// Bytes a decoder may ask for past a member's stored data: its bit buffer's look-ahead (64 bits
// at most) with room to spare. A stream an encoder made never needs more; one that does is
// damaged, or made to expand without end from nothing. The bit readers also refuse to take any
// of those bits as data.
constexpr int32_t kInputLookAheadBytes = 16;

// A progress handler: called with the percentage done; setting it to -1 cancels.
using TShowProgressEvent = std::function<void(int32_t& percentageDone)>;

enum class TCProcessMode { cmCompress, cmExpand, cmDelete };

// How the decoding of one member ended.
enum class TCodecEnd {
    Complete,   // the method ran to its end
    Cancelled,  // the progress handler answered -1
    // the archive ended inside the member's stored data, the method asked for more input than
    // the member stores, or its output came to another size than the member's expanded size
    Damaged
};

// Thrown by the byte source and sink to stop a decoder at once; RunCodec catches it.
struct TCodecStopped {
    TCodecEnd Reason;
};

// The LH5 decoder a state keeps from one member to the next; it lives with LH5Decode.
class TLH5Decoder;
struct TLH5DecoderDeleter {
    void operator()(TLH5Decoder* decoder) const;
};

class TCompThreadSafety {
  public:
    TCompThreadSafety() = default;
    // The kept decoder holds on to the state it was made for.
    TCompThreadSafety(const TCompThreadSafety&) = delete;
    TCompThreadSafety& operator=(const TCompThreadSafety&) = delete;

    // Next input byte; 0 with FEndOfInput set once the member's stored data is used up. Stops the
    // decoder (TCodecStopped) on a cancel and when it asks for too much past the end. The bytes
    // between FInPos and FInEnd are already unscrambled, so that bit readers may also take
    // them several at a time.
    inline uint8_t GetByte() {
        if (FInPos == FInEnd && !Refill()) return 0;
        return *FInPos++;
    }

    // Appends one output byte; a full buffer is written when the next byte arrives, and then
    // progress is reported, so that a cancel stops the decoder (TCodecStopped).
    inline void PutByte(uint8_t b) {
        if (FOutPos == FOutEnd) FlushFullBuffer();
        *FOutPos++ = b;
        FOutSum += b;
    }

    // Appends count bytes exactly as count calls of PutByte would, in bulk.
    void PutBytes(const uint8_t* bytes, int32_t count);

    uint8_t ScrambleByte(uint8_t b) {
        uint8_t result = b ^ FKeyBytes[FKeyIndex];
        FKeyIndex = static_cast<int16_t>((FKeyIndex + 1) % 4);
        return result;
    }

    bool FEndOfInput = false;
    uint8_t* FInBuf = nullptr;
    uint8_t* FOutBuf = nullptr;
    uint8_t* FInEnd = nullptr;
    uint8_t* FInPos = nullptr;
    uint8_t* FOutEnd = nullptr;
    uint8_t* FOutPos = nullptr;
    TStream* FSource = nullptr;
    TStream* FDest = nullptr;
    uint8_t FLastByte = 0;
    uint32_t FOutSum = 0;
    int64_t FOutFlushed = 0;  // bytes written to FDest so far
    int32_t FInRemaining = 0;
    int32_t FInChunk = kCodecBufferSize;
    int32_t FInTotal = 0;
    int32_t FInOverrun = 0;  // bytes asked for after the input ended
    bool FUnscramble = false;
    uint8_t FKeyBytes[4] = {0, 0, 0, 0};
    int16_t FKeyIndex = 0;
    TShowProgressEvent FProgressHandler;
    // Kept from one member to the next while the state lives, so that an archive of many small
    // members does not set them up for each: the bytes RunCodec lends to FInBuf and FOutBuf,
    // and the LH5 decoder with its tables and window. Each is made on first use.
    std::unique_ptr<uint8_t[]> FInStore;
    std::unique_ptr<uint8_t[]> FOutStore;
    std::unique_ptr<TLH5Decoder, TLH5DecoderDeleter> FLH5;

  private:
    // Reads the next chunk of the member into FInBuf; false when the input has ended.
    bool Refill();
    // Calls the progress handler, if there is one, with the share of the input read so far, and
    // stops the decoder when it answers -1.
    void ReportProgress();
    // Writes the whole output buffer to FDest, empties it and reports progress.
    void FlushFullBuffer();
};
