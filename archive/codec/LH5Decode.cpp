// The lh5 decoder: LZ77 over an 8 KiB window with literals, match lengths and distances coded
// by static Huffman codes that each block sends in its header.
#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/codec/BitReader.h"
#include "archive/codec/Bmi2Clone.h"
#include "archive/codec/CodecErrors.h"
#include "archive/codec/CodecMethods.h"
#include "archive/codec/DecodeHistory.h"
#include "archive/codec/HuffmanLookupTable.h"
#include "archive/codec/LH5FastTables.h"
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
constexpr int kFlatCodeBits = 8;      // a C code of 8-bit literals only: each code is its byte
constexpr int kFlatBytesPerFill = TBitReader::kFilledBits / 8;

static_assert(2 * kMaxCodeLength + DICBIT - 1 <= TBitReader::kFilledBits,
              "a match's length code, distance code and extra bits fit one Fill");
static_assert(2 * kMaxCodeLength + DICBIT - 1 + kCharTableBits <= TBitReader::kFilledBits,
              "after a match, a Fill's bits still cover the next look-up");
static_assert(kMaxCodeLength + 2 * kCharTableBits <= TBitReader::kFilledBits,
              "after two entries of literals, a Fill's bits still cover the next look-up");
static_assert(kMaxCodeLength + kCharTableBits + DICBIT - 1 + kCharTableBits <=
                  TBitReader::kFilledBits,
              "after literals and a match whose entry holds its distance class, a Fill's bits "
              "still cover the next look-up");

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
        : FState(state), FReader(state), FHistory(state, DICSIZ, MAXMATCH, kWindowFill) {}

    // Produces destSize bytes of the member whose stored data the state reads; a last match
    // that reaches past them is cut there.
    void Run(int64_t destSize);

  private:
    // Decodes symbols of the current block into the history from pos on, until the block ends
    // or pos reaches stop; returns the new pos, which the last symbols may take past stop.
    GETSOURCE_WITH_BMI2_CLONE size_t DecodeSymbols(size_t pos, size_t stop);
    // The same for a block whose C code is flat (see IsFlatCode): its bits are the bytes.
    size_t CopyFlatLiterals(size_t pos, size_t stop);
    // Whether the C code just read gives all 256 literals, and nothing else, 8-bit codes: the
    // canonical code of each is then the byte itself.
    bool IsFlatCode(int count) const;
    // Stores the one to three literals of entry at out and counts them.
    static void StoreLiterals(uint8_t*& out, uint32_t& symbolsLeft, uint32_t entry) {
        // All four bytes are stored; the history has room past any position for those the
        // literals do not fill.
        uint32_t bytes = entry >> TLH5CharTable::kValueShift;
        std::memcpy(out, &bytes, sizeof bytes);
        uint32_t count = (entry >> TLH5CharTable::kCountShift) & 3;
        out += count;
        symbolsLeft -= count;
    }
    // Reads the distance of the match whose entry is given and copies it to to; returns its
    // length.
    inline size_t CopyMatchAt(TBitReader& reader, uint8_t* to, uint32_t entry,
                              const uint32_t* distances, int distanceShift) const;
    // The same for an entry that holds the distance class too: only its extra bits are read.
    static inline size_t CopyMatchOfEntry(TBitReader& reader, uint8_t* to, uint32_t entry);
    // The fast tables' entries of the next symbol in window, read with the canonical tables.
    uint32_t CanonicalCharEntry(uint64_t window) const;
    uint32_t CanonicalDistanceEntry(uint64_t window) const;

    // Reads the symbol count and the T, C and P code descriptions of a new block.
    void ReadBlockHeader();
    // Reads the count field of a description of up to nn lengths; a count of 0 is followed by
    // the alphabet's one symbol, whose table is built at once. Returns the count.
    int ReadCount(THuffmanLookupTable& table, int nn, int nbit);
    // Reads a T or P length description of up to nn symbols and builds its table.
    void ReadPtLen(THuffmanLookupTable& table, int nn, int nbit, int zeroRunIndex);
    // Reads one T or P code length: 0..6 in three bits, longer ones in unary after 111.
    int ReadPtLength();
    // Reads the C length description through the T code and builds the C table, unless the
    // code is flat.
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

    TCompThreadSafety& FState;
    TBitReader FReader;
    TDecodeHistory FHistory;
    uint32_t FBlockSize = 0;  // C symbols left in the current block
    bool FFlatBlock = false;  // the current block's C code is flat
    uint8_t FPtLengths[NT] = {};
    uint8_t FCLengths[NC] = {};
    THuffmanLookupTable FTTable{NT, kSmallTableBits};
    THuffmanLookupTable FCTable{NC, kCharTableBits};
    THuffmanLookupTable FPTable{NP, kSmallTableBits};
    TLH5CharTable FCFast{kCharTableBits};
    TLH5DistanceTable FPFast{kSmallTableBits};
};

void TLH5Decoder::Run(int64_t destSize) {
    FReader = TBitReader(FState);
    FBlockSize = 0;
    FHistory.Produce(destSize, [this](size_t pos, size_t stop) {
        if (FBlockSize == 0) ReadBlockHeader();
        size_t end = FFlatBlock ? CopyFlatLiterals(pos, stop) : DecodeSymbols(pos, stop);
        FReader.ThrowIfPastEnd();  // before the history hands the bytes on
        return end;
    });
}

GETSOURCE_WITH_BMI2_CLONE size_t TLH5Decoder::DecodeSymbols(size_t pos, size_t stop) {
    // The loop works on copies of the reader, the count and the tables' addresses and widths:
    // every byte it stores into the history could alias a member, which would then be loaded
    // again after each store.
    TBitReader reader = FReader;
    uint32_t symbolsLeft = FBlockSize;
    uint8_t* out = FHistory.Bytes() + pos;
    uint8_t* const end = FHistory.Bytes() + stop;
    const uint32_t* const chars = FCFast.Entries();
    const int charShift = 64 - FCFast.Bits();
    const uint32_t* const distances = FPFast.Entries();
    const int distanceShift = 64 - FPFast.Bits();
    // The next symbol's entry is looked up before the buffer is topped up: the bits a symbol
    // leaves of a full buffer always cover the look-up, so the load does not wait for the
    // refill's, which depends on how many bits the symbol took. The block's last symbols are
    // left to the end, one by one, as an entry might join them with the next block's bits.
    constexpr uint32_t kCountMask = TLH5CharTable::kCountMask;
    constexpr uint32_t kAll = TLH5CharTable::kMaxLiterals;
    reader.Fill();
    uint32_t entry = chars[reader.Window() >> charShift];
    while (out < end && symbolsLeft > kAll) {
        // An entry of 0, a long code, takes no bits; its symbol is read with the canonical table.
        reader.Skip(static_cast<int>(entry & TLH5CharTable::kBitsMask));
        if (entry == 0) [[unlikely]] {
            entry = CanonicalCharEntry(reader.Window());
            reader.Skip(static_cast<int>(entry & TLH5CharTable::kBitsMask));
        }
        if (entry & kCountMask) {
            StoreLiterals(out, symbolsLeft, entry);
            // Literals take so few bits that a second entry of them needs no refill.
            entry = chars[reader.Window() >> charShift];
            if (symbolsLeft > kAll && out < end) {
                // A match after literals is taken here too when its entry holds its distance
                // class: it then fits the bits left as well.
                if (entry & kCountMask) {
                    reader.Skip(static_cast<int>(entry & TLH5CharTable::kBitsMask));
                    StoreLiterals(out, symbolsLeft, entry);
                    entry = chars[reader.Window() >> charShift];
                } else if (entry & TLH5CharTable::kHasDistance) {
                    reader.Skip(static_cast<int>(entry & TLH5CharTable::kBitsMask));
                    --symbolsLeft;
                    out += CopyMatchOfEntry(reader, out, entry);
                    entry = chars[reader.Window() >> charShift];
                }
            }
        } else {
            --symbolsLeft;
            if (entry & TLH5CharTable::kHasDistance)
                out += CopyMatchOfEntry(reader, out, entry);
            else
                out += CopyMatchAt(reader, out, entry, distances, distanceShift);
            entry = chars[reader.Window() >> charShift];
        }
        reader.Fill();
    }
    while (out < end && symbolsLeft > 0) {
        entry = CanonicalCharEntry(reader.Window());
        reader.Skip(static_cast<int>(entry & TLH5CharTable::kBitsMask));
        --symbolsLeft;
        if (entry & kCountMask)
            *out++ = static_cast<uint8_t>(entry >> TLH5CharTable::kValueShift);
        else
            out += CopyMatchAt(reader, out, entry, distances, distanceShift);
        reader.Fill();
    }
    FReader = reader;
    FBlockSize = symbolsLeft;
    return static_cast<size_t>(out - FHistory.Bytes());
}

size_t TLH5Decoder::CopyFlatLiterals(size_t pos, size_t stop) {
    // Each step stores eight bytes of the buffer and keeps the seven a Fill guarantees, or
    // fewer at the block's end; the history has room past any position for the rest.
    TBitReader reader = FReader;
    uint32_t symbolsLeft = FBlockSize;
    uint8_t* out = FHistory.Bytes() + pos;
    uint8_t* const end = FHistory.Bytes() + stop;
    while (out < end && symbolsLeft > 0) {
        reader.Fill();
        uint64_t bytes = reader.WindowBytes();
        std::memcpy(out, &bytes, sizeof bytes);
        uint32_t count = std::min<uint32_t>(symbolsLeft, kFlatBytesPerFill);
        reader.Skip(static_cast<int>(count) * kFlatCodeBits);
        out += count;
        symbolsLeft -= count;
    }
    FReader = reader;
    FBlockSize = symbolsLeft;
    return static_cast<size_t>(out - FHistory.Bytes());
}

size_t TLH5Decoder::CopyMatchAt(TBitReader& reader, uint8_t* to, uint32_t entry,
                                const uint32_t* distances, int distanceShift) const {
    uint32_t distance = distances[reader.Window() >> distanceShift];
    if (distance & TLH5DistanceTable::kLong) [[unlikely]]
        distance = CanonicalDistanceEntry(reader.Window());
    int taken = static_cast<int>(distance & TLH5DistanceTable::kBitsMask);
    uint32_t extra = static_cast<uint32_t>((reader.Window() >> 1) >> (63 - taken)) &
                     ((distance >> TLH5DistanceTable::kMaskShift) & TLH5DistanceTable::kMaskMask);
    reader.Skip(taken);
    auto length = static_cast<int>(entry >> TLH5CharTable::kValueShift);
    CopyMatch(to, (distance >> TLH5DistanceTable::kBaseShift) + extra, length);
    return static_cast<size_t>(length);
}

size_t TLH5Decoder::CopyMatchOfEntry(TBitReader& reader, uint8_t* to, uint32_t entry) {
    int extraBits =
        static_cast<int>((entry >> TLH5CharTable::kExtraBitsShift) & TLH5CharTable::kExtraBitsMask);
    uint32_t extra = reader.Peek(extraBits);
    reader.Skip(extraBits);
    uint32_t base = ((entry >> TLH5CharTable::kHasBaseShift) & 1) << extraBits;
    auto length =
        static_cast<int>((entry >> TLH5CharTable::kValueShift) & TLH5CharTable::kLengthMask);
    CopyMatch(to, base + extra, length);
    return static_cast<size_t>(length);
}

uint32_t TLH5Decoder::CanonicalCharEntry(uint64_t window) const {
    int length;
    int symbol = FCTable.Decode(window, length);
    return TLH5CharTable::EntryOfSymbol(symbol, length);
}

uint32_t TLH5Decoder::CanonicalDistanceEntry(uint64_t window) const {
    int length;
    int positionClass = FPTable.Decode(window, length);
    return TLH5DistanceTable::EntryOfClass(positionClass, length);
}

void TLH5Decoder::ReadBlockHeader() {
    FBlockSize = FReader.Read(16);
    if (FBlockSize == 0) FBlockSize = 0x10000;  // the 16-bit count wraps: 65536 symbols
    ReadPtLen(FTTable, NT, TBIT, kTZeroRunIndex);
    ReadCLen();
    ReadPtLen(FPTable, NP, PBIT, kNoZeroRunIndex);
    if (!FFlatBlock) FCFast.Build(FCTable, FPTable);
    FPFast.Build(FPTable);
}

bool TLH5Decoder::IsFlatCode(int count) const {
    return count == 256 && std::all_of(FCLengths, FCLengths + count,
                                       [](uint8_t length) { return length == kFlatCodeBits; });
}

int TLH5Decoder::ReadCount(THuffmanLookupTable& table, int nn, int nbit) {
    int n = static_cast<int>(FReader.Read(nbit));
    if (n == 0)
        table.BuildSingle(FReader.Read(nbit));
    else if (n > nn)
        RaiseBadTable();
    return n;
}

void TLH5Decoder::ReadPtLen(THuffmanLookupTable& table, int nn, int nbit, int zeroRunIndex) {
    int n = ReadCount(table, nn, nbit);
    if (n == 0) return;
    int i = 0;
    while (i < n) {
        FPtLengths[i++] = static_cast<uint8_t>(ReadPtLength());
        if (i == zeroRunIndex)
            StoreZeros(FPtLengths, nn, i, static_cast<int>(FReader.Read(kTZeroRunBits)));
    }
    table.Build(FPtLengths, i);
}

int TLH5Decoder::ReadPtLength() {
    FReader.Fill();
    int length = static_cast<int>(FReader.Peek(kLengthFieldBits));
    if (length < kLongLengthMark) {
        FReader.Skip(kLengthFieldBits);
        return length;
    }
    FReader.Skip(kLengthFieldBits);
    // Ones after the mark lengthen the code; more than 16 in all is damage, refused here
    // before the unary run can grow without bound.
    while (FReader.Peek(1) == 1) {
        if (++length > kMaxCodeLength) RaiseBadTable();
        FReader.Skip(1);
    }
    FReader.Skip(1);
    return length;
}

void TLH5Decoder::StoreZeros(uint8_t* lengths, int nn, int& i, int count) {
    if (count > nn - i) RaiseBadTable();
    std::memset(lengths + i, 0, count);
    i += count;
}

void TLH5Decoder::ReadCLen() {
    FFlatBlock = false;
    int n = ReadCount(FCTable, NC, CBIT);
    if (n == 0) return;
    int i = 0;
    while (i < n) {
        FReader.Fill();
        int t = DecodeWith(FReader, FTTable);
        if (t == 0)
            StoreZeros(FCLengths, NC, i, 1);
        else if (t == 1)
            StoreZeros(FCLengths, NC, i,
                       static_cast<int>(FReader.Read(kShortZeroRunBits)) + kShortZeroRunBase);
        else if (t == 2)
            StoreZeros(FCLengths, NC, i, static_cast<int>(FReader.Read(CBIT)) + kLongZeroRunBase);
        else
            FCLengths[i++] = static_cast<uint8_t>(t - kCLengthBase);
    }
    // A flat block needs no C tables: the encoder sends incompressible stretches so, and
    // building the tables for each of them would cost more than copying them.
    FFlatBlock = IsFlatCode(i);
    if (!FFlatBlock) FCTable.Build(FCLengths, i);
}

void TLH5DecoderDeleter::operator()(TLH5Decoder* decoder) const {
    delete decoder;
}

void LH5Decode(TCompThreadSafety& state, int32_t destSize) {
    if (destSize <= 0) return;
    if (!state.FLH5) state.FLH5.reset(new TLH5Decoder(state));
    state.FLH5->Run(destSize);
}
