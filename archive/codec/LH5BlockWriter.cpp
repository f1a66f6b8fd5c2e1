/*
 * Buffers the encoder's literals and matches as C symbols with a parallel list of distances,
 * counting both as they arrive, and turns them into lh5 blocks when the buffer fills or the caller
 * ends a block or member. Sending cuts the buffer around literal runs that pass the flat test:
 * those go out as plain bytes, the pieces between them under Huffman codes built from their own
 * counts. A cursor into the distances moves on through the coded pieces, so pieces must be sent in
 * order. Start must have set the output before anything is sent.
 */
#include "archive/codec/LH5BlockWriter.h"

#include <algorithm>
#include <bit>

#include "archive/codec/HuffmanCodeLengths.h"
#include "archive/codec/LH5FlatRuns.h"
#include "archive/codec/LH5LengthRuns.h"

namespace {
using namespace lh5;

constexpr int kFlatCodeBits = 8;        // the flat code: each literal is its byte
constexpr size_t kFlatBytesPerPut = 6;  // the bit writer takes up to 56 bits at once

// The symbol of a used alphabet whose every length is 0 (one or no symbol used): the first
// symbol with a frequency, else 0.
int SoleSymbol(const std::vector<uint32_t>& frequencies) {
    for (size_t symbol = 0; symbol < frequencies.size(); ++symbol)
        if (frequencies[symbol] != 0) return static_cast<int>(symbol);
    return 0;
}

// The distance class of distanceMinusOne: 0 for 0, else its bit width (1..13).
int DistanceClass(uint32_t distanceMinusOne) {
    return std::bit_width(distanceMinusOne);
}
}  // namespace

TLH5BlockWriter::TLH5BlockWriter() : FCFrequencies(NC, 0), FPFrequencies(NP, 0) {
    FSymbols.reserve(kMaxBlockCodes);
    FDistances.reserve(kMaxBlockCodes);
}

void TLH5BlockWriter::AddLiteral(uint8_t byte) {
    // Counted before the symbol is added, as adding it may send the block, whose last run must
    // include this literal.
    ++FLiteralRun;
    AddSymbol(byte, 0);
}

void TLH5BlockWriter::AddMatch(int length, int distance) {
    // The run is noted before the match is stored, because its range ends at the current end of
    // FSymbols; the reset comes before AddSymbol so that a block sent there does not note the run
    // again with the match in it.
    NoteLiteralRun();
    FLiteralRun = 0;
    AddSymbol(static_cast<uint16_t>(length + kMatchSymbolOffset),
              static_cast<uint16_t>(distance - 1));
}

void TLH5BlockWriter::AddSymbol(uint16_t symbol, uint16_t distanceMinusOne) {
    FSymbols.push_back(symbol);
    ++FCFrequencies[symbol];
    if (symbol >= 256) {
        FDistances.push_back(distanceMinusOne);
        ++FPFrequencies[DistanceClass(distanceMinusOne)];
    }
    if (FSymbols.size() == kMaxBlockCodes) SendBlock();
}

void TLH5BlockWriter::Finish() {
    if (!FSymbols.empty()) SendBlock();
    FLiteralRun = 0;  // the next member starts as a fresh writer would
}

void TLH5BlockWriter::EndBlock() {
    // FLiteralRun goes on counting across a full block: with 5000 literals since the last match
    // but 300 collected since the last block, only 300 can be carried.
    size_t run = std::min<size_t>(FLiteralRun, FSymbols.size());
    if (run < kMinFlatRun || !IsFlatRun(FSymbols, FSymbols.size() - run, FSymbols.size())) {
        Finish();
        return;
    }
    std::vector<uint16_t> carried(FSymbols.end() - static_cast<ptrdiff_t>(run), FSymbols.end());
    FSymbols.resize(FSymbols.size() - run);
    // Only C counts change: the carried symbols are all literals, so every distance belongs to the
    // part sent now. SendBlock may use these counts as they are, and they must match what it
    // sends.
    for (uint16_t symbol : carried) --FCFrequencies[symbol];
    uint32_t literalRun = FLiteralRun;
    FLiteralRun = 0;  // what is sent now ends with a match
    if (!FSymbols.empty()) SendBlock();
    // SendBlock left the counts at zero, or, if the whole buffer was the run, the loop above did;
    // either way the carried literals are counted anew.
    for (uint16_t symbol : carried) ++FCFrequencies[symbol];
    FSymbols = std::move(carried);
    FLiteralRun = literalRun;
}

void TLH5BlockWriter::NoteLiteralRun() {
    // A run that began in the block before counts from this block's start.
    size_t length = std::min<size_t>(FLiteralRun, FSymbols.size());
    if (length >= kMinFlatRun) FLongRuns.push_back({FSymbols.size() - length, FSymbols.size()});
}

void TLH5BlockWriter::SendBlock() {
    // The counts of AddSymbol cover the whole block; the pieces around flat runs are counted
    // again alone.
    NoteLiteralRun();
    // begin is the first symbol not yet sent. With 1000 symbols and a flat run at 300..899, this
    // sends a coded block of 300, a flat one of 600 and a coded one of 100. A run that fails the
    // test leaves begin alone and so joins the next coded piece.
    size_t begin = 0;
    for (const TLH5SymbolRange& run : FLongRuns) {
        if (!IsFlatRun(FSymbols, run.begin, run.end)) continue;
        if (run.begin != begin) {
            CountFrequencies(begin, run.begin);
            SendCodedBlock(begin, run.begin);
        }
        SendFlatBlock(run.begin, run.end);
        begin = run.end;
    }
    if (begin != FSymbols.size()) {
        // While begin is 0 nothing has been sent, and the counts made by AddSymbol still fit the
        // whole block.
        if (begin != 0) CountFrequencies(begin, FSymbols.size());
        SendCodedBlock(begin, FSymbols.size());
    }
    FSymbols.clear();
    FDistances.clear();
    FLongRuns.clear();
    FNextDistance = 0;
    std::fill(FCFrequencies.begin(), FCFrequencies.end(), 0);
    std::fill(FPFrequencies.begin(), FPFrequencies.end(), 0);
}

void TLH5BlockWriter::CountFrequencies(size_t begin, size_t end) {
    std::fill(FCFrequencies.begin(), FCFrequencies.end(), 0);
    std::fill(FPFrequencies.begin(), FPFrequencies.end(), 0);
    // A copy of the cursor, since SendSymbols must walk the same distances again.
    size_t distance = FNextDistance;
    for (size_t i = begin; i < end; ++i) {
        ++FCFrequencies[FSymbols[i]];
        if (FSymbols[i] >= 256) ++FPFrequencies[DistanceClass(FDistances[distance++])];
    }
}

void TLH5BlockWriter::SendFlatBlock(size_t begin, size_t end) {
    FOut->Put(16, static_cast<uint32_t>(end - begin));
    SendSingle(TBIT, kFlatCodeBits + kCLengthBase);  // each C length is then a code of no bits
    // With 256 lengths of 8, canonical numbering makes each code the byte itself. The P code after
    // it is a mere placeholder, as a flat block has no matches.
    FOut->Put(CBIT, 256);
    SendSingle(PBIT, 0);
    // Six bytes a call: one call per byte cost more than the rest of the block.
    size_t i = begin;
    for (; end - i >= kFlatBytesPerPut; i += kFlatBytesPerPut) {
        // The first literal ends up in the highest of the 48 bits and so goes out first; 20
        // literals take three such calls and two single bytes.
        uint64_t bytes = 0;
        for (size_t k = i; k < i + kFlatBytesPerPut; ++k)
            bytes = bytes << kFlatCodeBits | FSymbols[k];
        FOut->Put(kFlatCodeBits * kFlatBytesPerPut, bytes);
    }
    for (; i < end; ++i) FOut->Put(kFlatCodeBits, FSymbols[i]);
}

void TLH5BlockWriter::SendCodedBlock(size_t begin, size_t end) {
    FOut->Put(16, static_cast<uint32_t>(end - begin));
    FCLengths = MakeLimitedCodeLengths(FCFrequencies, kMaxCodeLength);
    if (UsedCount(FCLengths) != 0) {
        SendCharLengths(FCLengths);
    } else {
        // The decoder reads a T description before the C one, so an empty one is sent even though
        // no C length follows.
        SendSingle(TBIT, 0);
        SendSingle(CBIT, SoleSymbol(FCFrequencies));
    }
    FPLengths = MakeLimitedCodeLengths(FPFrequencies, kMaxCodeLength);
    if (UsedCount(FPLengths) != 0)
        SendPtLengths(FPLengths, PBIT, kNoZeroRunIndex);
    else
        SendSingle(PBIT, SoleSymbol(FPFrequencies));
    // In the one-symbol form all lengths are 0, so the symbols themselves take no bits.
    FCCodes = MakeCanonicalCodes(FCLengths);
    FPCodes = MakeCanonicalCodes(FPLengths);
    SendSymbols(begin, end);
}

void TLH5BlockWriter::SendCharLengths(const std::vector<uint8_t>& cLengths) {
    std::vector<uint32_t> tFrequencies(NT, 0);
    // This pass only counts T symbols; the second pass below must meet the same sequence, or a
    // symbol could lack a code.
    ForEachTSymbol(cLengths, [&](int t, int, uint32_t) { ++tFrequencies[t]; });
    std::vector<uint8_t> tLengths = MakeLimitedCodeLengths(tFrequencies, kMaxCodeLength);
    if (UsedCount(tLengths) != 0)
        SendPtLengths(tLengths, TBIT, kTZeroRunIndex);
    else
        SendSingle(TBIT, SoleSymbol(tFrequencies));
    std::vector<uint16_t> tCodes = MakeCanonicalCodes(tLengths);

    FOut->Put(CBIT, static_cast<uint32_t>(UsedCount(cLengths)));
    ForEachTSymbol(cLengths, [&](int t, int extraBits, uint32_t extra) {
        FOut->Put(tLengths[t], tCodes[t]);
        FOut->Put(extraBits, extra);
    });
}

void TLH5BlockWriter::SendSingle(int nbit, int symbol) {
    FOut->Put(nbit, 0);
    FOut->Put(nbit, static_cast<uint32_t>(symbol));
}

void TLH5BlockWriter::SendPtLengths(const std::vector<uint8_t>& lengths, int nbit,
                                    int zeroRunIndex) {
    const int n = UsedCount(lengths);
    FOut->Put(nbit, static_cast<uint32_t>(n));
    for (int i = 0; i < n;) {
        // A length of 9 goes out as 111110, which is 62 in six bits.
        int length = lengths[i++];
        if (length < kLongLengthMark)
            FOut->Put(kLengthFieldBits, static_cast<uint32_t>(length));
        else  // 111, then length - 7 further ones, then a 0
            FOut->Put(LengthFieldBits(length), (1u << LengthFieldBits(length)) - 2);
        if (i == zeroRunIndex) {
            int zeros = 0;
            while (zeros < kTZeroRunMax && lengths[i + zeros] == 0) ++zeros;
            // Sent even when zeros is 0, because the decoder reads this field whenever it reaches
            // zeroRunIndex.
            FOut->Put(kTZeroRunBits, static_cast<uint32_t>(zeros));
            i += zeros;
        }
    }
}

void TLH5BlockWriter::SendSymbols(size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        uint16_t symbol = FSymbols[i];
        FOut->Put(FCLengths[symbol], FCCodes[symbol]);
        if (symbol < 256) continue;
        uint32_t distanceMinusOne = FDistances[FNextDistance++];
        int positionClass = DistanceClass(distanceMinusOne);
        FOut->Put(FPLengths[positionClass], FPCodes[positionClass]);
        // The class implies the top bit, so only the bits below it follow: distance 6 is stored as
        // 5, class 3, and sends 5 - 4 = 1 in two bits. Classes 0 and 1 hold one distance each and
        // need none.
        if (positionClass > 1)
            FOut->Put(positionClass - 1, distanceMinusOne - (1u << (positionClass - 1)));
    }
}
