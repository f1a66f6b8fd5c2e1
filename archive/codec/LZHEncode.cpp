// The lh1 encoder: LZ77 with one step of lazy matching over the streamed source, or the
// thorough parse.
#include <memory>

#include "archive/codec/CodecMethods.h"
#include "archive/codec/LZHMatchFinder.h"
#include "archive/codec/LZHOptimalParse.h"
#include "archive/codec/LZHSymbolWriter.h"

namespace {

// A match at least this long is taken at once, without looking one byte further.
constexpr int kGoodEnoughMatch = 32;

// One encoding run: the match finder feeding the symbol writer.
class TLZHEncoder {
  public:
    TLZHEncoder(TStream& source, TStream& dest) : FFinder(source), FOutput(dest) {}

    // Codes the whole source; returns the bytes written.
    int64_t Run();
    // The same with the thorough parse.
    int64_t RunBest();

  private:
    // Writes the byte at the current position as a literal and moves past it.
    void EmitLiteral();
    // Writes match, found at the current position, and moves past its bytes.
    void EmitMatch(TLZHMatch match, int alreadyPassed);

    TLZHMatchFinder FFinder;
    TLZHSymbolWriter FOutput;
};

void TLZHEncoder::EmitLiteral() {
    FOutput.PutLiteral(FFinder.Current());
    FFinder.Advance(1);
}

void TLZHEncoder::EmitMatch(TLZHMatch match, int alreadyPassed) {
    FOutput.PutMatch(match.length, match.distance);
    FFinder.Advance(match.length - alreadyPassed);
}

int64_t TLZHEncoder::Run() {
    TLZHMatch match = FFinder.FindMatch();
    while (!FFinder.AtEnd()) {
        if (match.length == 0) {
            EmitLiteral();
        } else if (match.length >= kGoodEnoughMatch) {
            EmitMatch(match, 0);
        } else {
            // Lazy step: when a longer match starts one byte on, send a literal and take that.
            uint8_t literal = FFinder.Current();
            FFinder.Advance(1);
            TLZHMatch next = FFinder.FindMatch();
            if (next.length <= match.length) {
                EmitMatch(match, 1);
            } else {
                FOutput.PutLiteral(literal);
                match = next;
                continue;
            }
        }
        match = FFinder.FindMatch();
    }
    return FOutput.Finish();
}

int64_t TLZHEncoder::RunBest() {
    ParseLZHOptimally(FFinder, FOutput);
    return FOutput.Finish();
}

}  // namespace

int64_t LZHEncodeBest(TStream& source, TStream& dest) {
    auto encoder = std::make_unique<TLZHEncoder>(source, dest);
    return encoder->RunBest();
}

int64_t LZHEncode(TStream& source, TStream& dest) {
    auto encoder = std::make_unique<TLZHEncoder>(source, dest);
    return encoder->Run();
}
