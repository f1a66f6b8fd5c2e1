#include "archive/codec/CodecDriver.h"

#include <algorithm>
#include <memory>

#include "archive/codec/CodecMethods.h"

namespace {

// The two buffers of one codec run: the state's own, lent to it while the run lasts and taken
// back, with every pointer into them, however the run ends. They are made once per state and
// not cleared: every byte is written before it is read.
class TCodecBuffers {
  public:
    explicit TCodecBuffers(TCompThreadSafety& state) : FState(state) {
        if (!state.FInStore)
            state.FInStore = std::make_unique_for_overwrite<uint8_t[]>(kCodecBufferSize);
        if (!state.FOutStore)
            state.FOutStore = std::make_unique_for_overwrite<uint8_t[]>(kCodecBufferSize);
    }
    TCodecBuffers(const TCodecBuffers&) = delete;
    TCodecBuffers& operator=(const TCodecBuffers&) = delete;
    ~TCodecBuffers() {
        FState.FInBuf = FState.FInEnd = FState.FInPos = nullptr;
        FState.FOutBuf = FState.FOutPos = FState.FOutEnd = nullptr;
    }

    uint8_t* In() { return FState.FInStore.get(); }
    uint8_t* Out() { return FState.FOutStore.get(); }

  private:
    TCompThreadSafety& FState;
};

// Points the state at the job's streams and the buffers, and resets the counters and key.
void PrepareState(TCompThreadSafety& state, const TCodecJob& job, uint8_t* inBuf, uint8_t* outBuf) {
    state.FSource = job.Source;
    state.FDest = job.Dest;
    state.FInBuf = state.FInEnd = state.FInPos = inBuf;
    state.FOutBuf = state.FOutPos = outBuf;
    state.FOutEnd = outBuf + kCodecBufferSize;
    state.FEndOfInput = false;
    state.FLastByte = 0;
    // A damaged header may hold a negative size; it reads as no data at all.
    state.FInRemaining = std::max<int32_t>(job.SourceSize, 0);
    state.FInChunk = kCodecBufferSize;
    state.FOutSum = 0;
    state.FOutFlushed = 0;
    state.FInTotal = 0;
    state.FInOverrun = 0;
    state.FUnscramble = job.Key != 0 && job.Scrambled;
    for (int i = 0; i < 4; ++i) {
        state.FKeyBytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(job.Key) >> (8 * i));
    }
    state.FKeyIndex = 0;
}

// Runs the decoder of the method; false for a method without one.
bool RunMethod(TCompThreadSafety& state, uint8_t method, int32_t destSize) {
    switch (method) {
        case kMethodNON:
            StoreCopy(state);
            return true;
        case kMethodRLE:
            RLEDecode(state);
            return true;
        case kMethodLZH:
            LZHDecode(state, destSize);
            return true;
        case kMethodLH5:
            LH5Decode(state, destSize);
            return true;
        default:
            return false;
    }
}

// The bytes the method has put out so far, written or still in the output buffer.
int64_t OutputSize(const TCompThreadSafety& state) {
    return state.FOutFlushed + (state.FOutPos - state.FOutBuf);
}

// Calls the progress handler, if there is one, and returns its answer.
int32_t Report(TCompThreadSafety& state, int32_t percent) {
    if (state.FProgressHandler) state.FProgressHandler(percent);
    return percent;
}

}  // namespace

void StoreCopy(TCompThreadSafety& state) {
    for (;;) {
        uint8_t b = state.GetByte();
        if (state.FEndOfInput) return;
        state.PutByte(b);
    }
}

TCodecEnd RunCodec(TCompThreadSafety& state, const TCodecJob& job, int32_t& checksum) {
    state.FProgressHandler = job.Progress;
    if (Report(state, 0) == -1) return TCodecEnd::Cancelled;
    {
        TCodecBuffers buffers(state);
        PrepareState(state, job, buffers.In(), buffers.Out());
        try {
            bool ran = RunMethod(state, job.Method, job.DestSize);
            // A member's output is exactly its expanded size; any other is damage the byte
            // sum may not show (missing zeros, or a size raised or lowered in the header).
            if (ran && OutputSize(state) != job.DestSize) return TCodecEnd::Damaged;
            checksum = ran ? static_cast<int32_t>(state.FOutSum) : 0;
        } catch (const TCodecStopped& stopped) {
            return stopped.Reason;
        }
        if (state.FOutPos > state.FOutBuf) {
            state.FDest->WriteBuffer(state.FOutBuf, state.FOutPos - state.FOutBuf);
        }
    }
    // A cancel here still stops the expansion before the next member.
    return Report(state, 100) == -1 ? TCodecEnd::Cancelled : TCodecEnd::Complete;
}
