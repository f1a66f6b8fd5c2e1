#pragma once
// The single entry that runs one member's stored data through its method: sets up the codec
// state, dispatches on the method number, writes the last output block and reports progress.
#include <cstdint>

#include "archive/codec/CodecState.h"
#include "platform/Stream.h"

// Method numbers as stored in a member header; 3 belongs to the application.
enum TMethodNumber : uint8_t {
    kMethodNON = 0,
    kMethodRLE = 1,
    kMethodLZH = 2,
    kMethodCUS = 3,
    kMethodLH5 = 4
};

// Whether a member of method is decoded by RunCodec, reading nothing but its stored data.
inline bool IsCodecMethod(uint8_t method) {
    return method == kMethodNON || method == kMethodRLE || method == kMethodLZH ||
           method == kMethodLH5;
}

// What one codec run needs: where from and to, how much, which method, the key and the
// progress handler of the component that runs it.
struct TCodecJob {
    TStream* Dest = nullptr;    // receives the expanded bytes
    TStream* Source = nullptr;  // positioned at the member's stored data
    int32_t SourceSize = 0;     // stored bytes; never more is read
    int32_t DestSize = 0;       // expanded bytes the member must produce
    uint8_t Method = kMethodNON;
    bool Scrambled = false;  // stored bytes were scrambled with the key
    int32_t Key = 0;         // 0: nothing is unscrambled
    TShowProgressEvent Progress;
};

// Expands the job's member; checksum receives the byte sum of what was written. Progress is
// reported at the start, after every input block read, after every output block written and at
// the end. A cancel (an answer of -1 to any report), a member that asks for more input than it
// stores and stored data that ends early (the source runs dry before SourceSize bytes) stop the
// decoder at once: the result says so, the last partial output block is not written and checksum
// is left untouched. An output of another size than DestSize is damage too. Methods 3 and above
// read and write nothing and give checksum 0.
TCodecEnd RunCodec(TCompThreadSafety& state, const TCodecJob& job, int32_t& checksum);
