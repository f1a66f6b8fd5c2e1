#pragma once
// Splits a body sent with the chunked transfer coding into its chunks as its bytes arrive, in
// pieces of any size, so that each chunk can be reported as a work cycle of its own. Chunk
// extensions and trailer fields are passed over; a line may end in CR LF or LF alone. Malformed
// framing raises an Exception naming what is wrong; nothing is clamped.
#include <cstdint>
#include <functional>
#include <string_view>

class THttpChunkDecoder {
  public:
    std::function<void(int64_t)> OnChunkBegin;          // the announced size, more than 0
    std::function<void(std::string_view)> OnChunkData;  // the next bytes of the chunk
    std::function<void()> OnChunkEnd;                   // all announced bytes have come

    // Takes the next bytes of the coded body; bytes after its end are ignored.
    void Feed(std::string_view bytes);
    // Whether the last chunk and the trailer have come.
    bool Finished() const { return FState == TState::Finished; }

  private:
    enum class TState {
        Size,         // hex digits of the size
        AfterSize,    // blanks before an extension or the line end
        Extension,    // passed over up to the line end
        SizeLineEnd,  // LF after CR
        Data,
        DataEnd,       // CR or LF after the data
        DataLineEnd,   // LF after CR
        TrailerLine,   // at the start of a trailer line, or of the final empty line
        TrailerText,   // passed over up to the line end
        FinalLineEnd,  // LF after the CR of the final empty line
        Finished,
    };

    size_t Step(std::string_view bytes);
    void TakeSizeLine(char c);
    void TakeDataLineEnd(char c);
    void TakeTrailer(char c);
    void AddSizeDigit(int digit);
    void TakeAfterSize(char c);
    void EndSizeLine();
    size_t TakeData(std::string_view bytes);

    TState FState = TState::Size;
    int64_t FSize = 0;
    int FSizeDigits = 0;
    int64_t FLeft = 0;  // bytes of the current chunk still to come
};
