#include "protocols/http/HttpChunkDecoder.h"

#include <algorithm>
#include <limits>

#include "platform/Exception.h"

namespace {
const char* const kBadChunkSize = "The chunked response body has an invalid chunk size line.";
const char* const kChunkTooLarge =
    "The chunked response body announces a chunk of 2^63 bytes or more.";
const char* const kNoLineEndAfterData =
    "The chunked response body has no line end after a chunk's data.";
const char* const kBadLineEnd = "The chunked response body has a CR without LF.";

// The value of a hex digit, -1 for any other byte.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
}  // namespace

void THttpChunkDecoder::Feed(std::string_view bytes) {
    while (!bytes.empty() && FState != TState::Finished) bytes.remove_prefix(Step(bytes));
}

// Advances over the first byte of bytes, or over a run of chunk data; returns how many it took.
size_t THttpChunkDecoder::Step(std::string_view bytes) {
    switch (FState) {
        case TState::Data:
            return TakeData(bytes);
        case TState::DataEnd:
        case TState::DataLineEnd:
            TakeDataLineEnd(bytes.front());
            break;
        case TState::TrailerLine:
        case TState::TrailerText:
        case TState::FinalLineEnd:
            TakeTrailer(bytes.front());
            break;
        case TState::Finished:
            break;
        default:
            TakeSizeLine(bytes.front());
    }
    return 1;
}

// Takes a byte of a chunk's size line.
void THttpChunkDecoder::TakeSizeLine(char c) {
    if (FState == TState::Extension) {
        if (c == '\n') EndSizeLine();
    } else if (FState == TState::SizeLineEnd) {
        if (c != '\n') throw Exception(kBadLineEnd);
        EndSizeLine();
    } else if (FState == TState::Size && HexValue(c) >= 0) {
        AddSizeDigit(HexValue(c));
    } else if (FState == TState::Size && FSizeDigits == 0) {
        throw Exception(kBadChunkSize);
    } else {
        TakeAfterSize(c);
    }
}

// Takes a byte of the line end that must follow a chunk's data.
void THttpChunkDecoder::TakeDataLineEnd(char c) {
    if (FState == TState::DataEnd && c == '\r') {
        FState = TState::DataLineEnd;
    } else if (c == '\n') {
        FState = TState::Size;
    } else {
        throw Exception(FState == TState::DataEnd ? kNoLineEndAfterData : kBadLineEnd);
    }
}

// Takes a byte of the trailer: fields passed over, up to the empty line that ends the body.
void THttpChunkDecoder::TakeTrailer(char c) {
    if (FState == TState::TrailerText) {
        if (c == '\n') FState = TState::TrailerLine;
    } else if (FState == TState::FinalLineEnd) {
        if (c != '\n') throw Exception(kBadLineEnd);
        FState = TState::Finished;
    } else if (c == '\r') {
        FState = TState::FinalLineEnd;
    } else {
        FState = c == '\n' ? TState::Finished : TState::TrailerText;
    }
}

// Adds one hex digit to the size being read.
void THttpChunkDecoder::AddSizeDigit(int digit) {
    if (FSize > (std::numeric_limits<int64_t>::max() - digit) / 16) throw Exception(kChunkTooLarge);
    FSize = FSize * 16 + digit;
    ++FSizeDigits;
}

// Takes a byte of the size line after its digits: blanks, then an extension or the line end.
void THttpChunkDecoder::TakeAfterSize(char c) {
    if (c == ';')
        FState = TState::Extension;
    else if (c == '\r')
        FState = TState::SizeLineEnd;
    else if (c == '\n')
        EndSizeLine();
    else if (IsBlank(c))
        FState = TState::AfterSize;
    else
        throw Exception(kBadChunkSize);
}

// Starts the chunk whose size line has ended, or the trailer after the last chunk.
void THttpChunkDecoder::EndSizeLine() {
    FLeft = FSize;
    FSize = 0;
    FSizeDigits = 0;
    if (FLeft == 0) {
        FState = TState::TrailerLine;
        return;
    }
    FState = TState::Data;
    if (OnChunkBegin) OnChunkBegin(FLeft);
}

// Passes on as much of bytes as the current chunk still holds; returns how much that was.
size_t THttpChunkDecoder::TakeData(std::string_view bytes) {
    const size_t taken =
        static_cast<size_t>(std::min<int64_t>(FLeft, static_cast<int64_t>(bytes.size())));
    FLeft -= static_cast<int64_t>(taken);
    if (OnChunkData) OnChunkData(bytes.substr(0, taken));
    if (FLeft == 0) {
        FState = TState::DataEnd;
        if (OnChunkEnd) OnChunkEnd();
    }
    return taken;
}
