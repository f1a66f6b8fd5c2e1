// The lh5 decoder: LZ77 over an 8 KiB window with literals, match lengths and distances coded
// by static Huffman codes that each block sends in its header.
#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/codec/BitReader.h"
#include "archive/codec/CodecErrors.h"
#include "archive/codec/CodecMethods.h"
#include "archive/codec/DecodeHistory.h"
#include "archive/codec/HuffmanLookupTable.h"
#include "archive/codec/LH5Format.h"

namespace {
using namespace lh5;

constexpr int kLengthFieldBits = 3;   // a T or P length below 7 is a 3-bit field
constexpr int kLongLengthMark = 7;    // 111: the length goes on in unary
constexpr int kTZeroRunBits = 2;      // bits of the zero count after the third T length
constexpr int kShortZeroRunBits = 4;  // C lengths: T symbol 1 codes 3..18 zeros
constexpr int kShortZeroRunBase = 3;
constexpr int kLongZeroRunBase = 20;  // C lengths: T symbol 2 codes 20..531 zeros
constexpr int kCLengthBase = 2;       // T symbol t >= 3 is a C length of t - 2

static_assert(2 * kMaxCodeLength + DICBIT - 1 <= TBitReader::kFilledBits,
              "a match's length code, distance code and extra bits fit one Fill");

[[noreturn]] void RaiseBadTable() {
    throw ELZHBadDecodeTable(kBadDecodeTableMessage);
}
}  // namespace

// Decodes members of the state it was made for, one after another: reads block headers and
// symbols, keeps the window, emits bytes. Its tables and history are set up once and serve
// every member; each member starts from the empty window and a new block.
class TLH5Decoder {
  public:
    explicit TLH5Decoder(TCompThreadSafety& state)
        : state_(state), reader_(state), history_(state, DICSIZ, MAXMATCH, kWindowFill) {}

    // Produces destSize bytes of the member whose stored data the state reads; a last match
    // that reaches past them is cut there.
    void Run(int64_t destSize);

  private:
    // Decodes symbols of the current block into the history from pos on, until the block ends
    // or pos reaches stop; returns the new pos, which the last symbol may take past stop.
    size_t DecodeSymbols(size_t pos, size_t stop);
    // The next match distance minus one (0..8191); its bits are already in reader.
    inline uint32_t DecodeDistance(TBitReader& reader) const;

    // Reads the symbol count and the T, C and P code descriptions of a new block.
    void ReadBlockHeader();
    // Reads the count field of a description of up to nn lengths; a count of 0 is followed by
    // the alphabet's one symbol, whose table is built at once. Returns the count.
    int ReadCount(THuffmanLookupTable& table, int nn, int nbit);
    // Reads a T or P length description of up to nn symbols and builds its table.
    void ReadPtLen(THuffmanLookupTable& table, int nn, int nbit, int zeroRunIndex);
    // Reads one T or P code length: 0..6 in three bits, longer ones in unary after 111.
    int ReadPtLength();
    // Reads the C length description through the T code and builds the C table.
    void ReadCLen();
    // Stores count zero lengths at i, refusing runs that leave the alphabet.
    static void StoreZeros(uint8_t* lengths, int nn, int& i, int count);

    // The next symbol of table; the caller has at least 16 bits in reader.
    static int DecodeWith(TBitReader& reader, const THuffmanLookupTable& table) {
        int length;
        int symbol = table.Decode(reader.Window(), length);
        reader.Skip(length);
        return symbol;
    }

    TCompThreadSafety& state_;
    TBitReader reader_;
    TDecodeHistory history_;
    uint32_t blockSize_ = 0;  // C symbols left in the current block
    uint8_t ptLengths_[NT] = {};
    uint8_t cLengths_[NC] = {};
    THuffmanLookupTable tTable_{NT, kSmallTableBits};
    THuffmanLookupTable cTable_{NC, kCharTableBits};
    THuffmanLookupTable pTable_{NP, kSmallTableBits};
};

void TLH5Decoder::Run(int64_t destSize) {
    reader_ = TBitReader(state_);
    blockSize_ = 0;
    history_.Produce(destSize, [this](size_t pos, size_t stop) {
        if (blockSize_ == 0) ReadBlockHeader();
        return DecodeSymbols(pos, stop);
    });
}

size_t TLH5Decoder::DecodeSymbols(size_t pos, size_t stop) {
    // The loop works on copies of the reader and the count: every byte it stores into the
    // history could alias a member, which would then be loaded again after each store.
    TBitReader reader = reader_;
    uint32_t symbolsLeft = blockSize_;
    uint8_t* const history = history_.Bytes();
    while (pos < stop && symbolsLeft > 0) {
        --symbolsLeft;
        reader.Fill();
        int symbol = DecodeWith(reader, cTable_);
        if (symbol < 256) {
            history[pos++] = static_cast<uint8_t>(symbol);
            continue;
        }
        int length = symbol - kMatchSymbolOffset;
        CopyMatch(history + pos, DecodeDistance(reader), length);
        pos += length;
    }
    reader_ = reader;
    blockSize_ = symbolsLeft;
    return pos;
}

uint32_t TLH5Decoder::DecodeDistance(TBitReader& reader) const {
    int positionClass = DecodeWith(reader, pTable_);
    if (positionClass == 0) return 0;
    uint32_t extra = reader.Peek(positionClass - 1);
    reader.Skip(positionClass - 1);
    return (1u << (positionClass - 1)) + extra;
}

void TLH5Decoder::ReadBlockHeader() {
    blockSize_ = reader_.Read(16);
    if (blockSize_ == 0) blockSize_ = 0x10000;  // the 16-bit count wraps: 65536 symbols
    ReadPtLen(tTable_, NT, TBIT, kTZeroRunIndex);
    ReadCLen();
    ReadPtLen(pTable_, NP, PBIT, kNoZeroRunIndex);
}

int TLH5Decoder::ReadCount(THuffmanLookupTable& table, int nn, int nbit) {
    int n = static_cast<int>(reader_.Read(nbit));
    if (n == 0)
        table.BuildSingle(reader_.Read(nbit));
    else if (n > nn)
        RaiseBadTable();
    return n;
}

void TLH5Decoder::ReadPtLen(THuffmanLookupTable& table, int nn, int nbit, int zeroRunIndex) {
    int n = ReadCount(table, nn, nbit);
    if (n == 0) return;
    int i = 0;
    while (i < n) {
        ptLengths_[i++] = static_cast<uint8_t>(ReadPtLength());
        if (i == zeroRunIndex)
            StoreZeros(ptLengths_, nn, i, static_cast<int>(reader_.Read(kTZeroRunBits)));
    }
    table.Build(ptLengths_, i);
}

int TLH5Decoder::ReadPtLength() {
    reader_.Fill();
    int length = static_cast<int>(reader_.Peek(kLengthFieldBits));
    if (length < kLongLengthMark) {
        reader_.Skip(kLengthFieldBits);
        return length;
    }
    reader_.Skip(kLengthFieldBits);
    // Ones after the mark lengthen the code; more than 16 in all is damage, refused here
    // before the unary run can grow without bound.
    while (reader_.Peek(1) == 1) {
        if (++length > kMaxCodeLength) RaiseBadTable();
        reader_.Skip(1);
    }
    reader_.Skip(1);
    return length;
}

void TLH5Decoder::StoreZeros(uint8_t* lengths, int nn, int& i, int count) {
    if (count > nn - i) RaiseBadTable();
    std::memset(lengths + i, 0, count);
    i += count;
}

void TLH5Decoder::ReadCLen() {
    int n = ReadCount(cTable_, NC, CBIT);
    if (n == 0) return;
    int i = 0;
    while (i < n) {
        reader_.Fill();
        int t = DecodeWith(reader_, tTable_);
        if (t == 0)
            StoreZeros(cLengths_, NC, i, 1);
        else if (t == 1)
            StoreZeros(cLengths_, NC, i,
                       static_cast<int>(reader_.Read(kShortZeroRunBits)) + kShortZeroRunBase);
        else if (t == 2)
            StoreZeros(cLengths_, NC, i, static_cast<int>(reader_.Read(CBIT)) + kLongZeroRunBase);
        else
            cLengths_[i++] = static_cast<uint8_t>(t - kCLengthBase);
    }
    cTable_.Build(cLengths_, i);
}

void TLH5DecoderDeleter::operator()(TLH5Decoder* decoder) const {
    delete decoder;
}

void LH5Decode(TCompThreadSafety& state, int32_t destSize) {
    if (destSize <= 0) return;
    if (!state.FLH5) state.FLH5.reset(new TLH5Decoder(state));
    state.FLH5->Run(destSize);
}
