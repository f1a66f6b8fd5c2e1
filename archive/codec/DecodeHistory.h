#pragma once
// The output side of the LZ decoders: a history they decode straight into, handed to the codec's
// byte sink in large pieces. A call of the sink per byte cost more than the decoding itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "archive/codec/CodecState.h"

// Matches are copied in pieces of this many bytes, which may run past their end.
constexpr size_t kCopyPiece = 16;

// Copies a match of length bytes from distance + 1 bytes back to to. Where the source lies 16
// bytes back or more, 16-byte pieces replace a byte loop (a third of lh5's time); they may write
// up to 15 bytes past the match, into history not yet written. A nearer source repeats its own
// output, as the streams define: a run of one byte is a fill, one of 8 bytes back or more goes
// in 8-byte pieces, and only the others byte by byte.
inline void CopyMatch(uint8_t* to, uint32_t distance, int length) {
    const uint8_t* from = to - distance - 1;
    if (distance + 1 >= kCopyPiece) {
        // Most matches fit one piece: the loop's test comes after it.
        std::memcpy(to, from, kCopyPiece);
        for (int k = kCopyPiece; k < length; k += kCopyPiece)
            std::memcpy(to + k, from + k, kCopyPiece);
        return;
    }
    if (distance == 0) {
        std::memset(to, *from, kCopyPiece);
        if (length > static_cast<int>(kCopyPiece))
            std::memset(to, *from, static_cast<size_t>(length));
        return;
    }
    if (distance + 1 >= 8) {
        for (int k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
        return;
    }
    for (int k = 0; k < length; ++k) to[k] = from[k];
}

class TDecodeHistory {
  public:
    // window: how far back a match may reach; longestMatch: in bytes. Before any output the
    // window holds fill bytes. Past the window nothing needs clearing: a match copies only
    // bytes written before it.
    TDecodeHistory(TCompThreadSafety& state, size_t window, size_t longestMatch, uint8_t fill)
        : FState(state),
          FWindow(window),
          FSlideAt(window + kRunOn),
          FFill(fill),
          FBytes(std::make_unique_for_overwrite<uint8_t[]>(FSlideAt + longestMatch + kCopyPiece)) {
        std::memset(FBytes.get(), fill, window);
    }

    uint8_t* Bytes() { return FBytes.get(); }

    // Produces size bytes. decode(pos, stop) decodes into Bytes() from pos on, at least one
    // symbol and then on until pos reaches stop, or it returns early (at the end of an lh5
    // block); it returns the new pos, which its last symbol may take past stop by a match and
    // a copy piece. What is decoded past size bytes is cut off: a stream's last match may run
    // on past the end. The sink gets each output block as soon as it is decoded, as it got
    // each byte before. A history may produce one member after another.
    template <typename Decode>
    void Produce(int64_t size, Decode&& decode) {
        ClearWindow();
        size_t pos = FWindow;      // the next byte to decode
        size_t emitted = FWindow;  // bytes before this have gone to the byte sink
        while (size > 0) {
            size_t limit = std::min(FSlideAt, emitted + kCodecBufferSize);
            size_t stop = pos + static_cast<size_t>(std::min<int64_t>(size, limit - pos));
            size_t decoded = std::min<size_t>(decode(pos, stop) - pos, size);
            pos += decoded;
            size -= static_cast<int64_t>(decoded);
            if (pos - emitted >= kCodecBufferSize) {
                Emit(emitted, pos);
                emitted = pos;
            }
            if (pos >= FSlideAt) {
                Emit(emitted, pos);
                std::memmove(FBytes.get(), FBytes.get() + pos - FWindow, FWindow);
                FWindowWritten = true;
                pos = emitted = FWindow;
            }
        }
        Emit(emitted, pos);
    }

  private:
    // Output between slides: matches never wrap around, and the window moves to the front
    // once per this many bytes.
    static constexpr size_t kRunOn = 32 * 1024;

    // Fills the window again for a new member, if the last one's output slid into it. A member
    // that never slides leaves it as it was: each small member of an archive saves the fill.
    void ClearWindow() {
        if (!FWindowWritten) return;
        std::memset(FBytes.get(), FFill, FWindow);
        FWindowWritten = false;
    }

    void Emit(size_t from, size_t to) {
        FState.PutBytes(FBytes.get() + from, static_cast<int32_t>(to - from));
    }

    TCompThreadSafety& FState;
    size_t FWindow;
    size_t FSlideAt;
    uint8_t FFill;
    bool FWindowWritten = false;  // a slide has moved output into the window
    std::unique_ptr<uint8_t[]> FBytes;
};
