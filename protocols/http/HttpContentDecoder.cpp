#include "protocols/http/HttpContentDecoder.h"

#include "platform/Exception.h"

namespace {
// Bytes decoded per call of zlib.
constexpr size_t kDecodedPiece = 64 * 1024;
// zlib's window bits: a gzip or zlib header told apart by zlib itself, or no header at all.
constexpr int kGzipOrZlib = 15 + 32;
constexpr int kRawDeflate = -15;

// Whether the first byte of a deflate body begins a zlib header (compression method 8), as
// RFC 9110 asks; some servers send the raw stream without one.
bool BeginsZlibHeader(unsigned char first) {
    return (first & 0x0F) == 8;
}
}  // namespace

std::unique_ptr<THttpContentDecoder> THttpContentDecoder::For(const std::string& coding) {
    if (coding.empty() || coding == "identity") return nullptr;
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate")
        return std::make_unique<THttpContentDecoder>(coding);
    throw Exception("The server sent the file in the content coding \"" + coding +
                    "\", which cannot be decoded here.");
}

THttpContentDecoder::THttpContentDecoder(std::string coding) : FCoding(std::move(coding)) {}

THttpContentDecoder::~THttpContentDecoder() {
    if (FStarted) inflateEnd(&FStream);
}

// Readies zlib for a coded stream of the given window bits.
void THttpContentDecoder::Start(int windowBits) {
    if (inflateInit2(&FStream, windowBits) != Z_OK) throw Exception("Out of memory");
    FStarted = true;
}

void THttpContentDecoder::Feed(std::string_view coded, const TDecodedSink& sink) {
    if (coded.empty()) return;
    if (!FStarted) {
        const bool raw = FCoding == "deflate" && !BeginsZlibHeader(coded.front());
        Start(raw ? kRawDeflate : kGzipOrZlib);
    }
    FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
    FStream.avail_in = static_cast<uInt>(coded.size());
    unsigned char piece[kDecodedPiece];
    while (FStream.avail_in > 0) {
        // A gzip body may hold several members one after another.
        if (FEnded) {
            inflateReset(&FStream);
            FEnded = false;
        }
        FStream.next_out = piece;
        FStream.avail_out = sizeof piece;
        const int rc = inflate(&FStream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) RaiseCorrupt();
        const size_t produced = sizeof piece - FStream.avail_out;
        if (produced > 0) sink(std::string_view(reinterpret_cast<char*>(piece), produced));
        FEnded = rc == Z_STREAM_END;
        if (rc == Z_BUF_ERROR && produced == 0) break;
    }
}

void THttpContentDecoder::Finish() const {
    if (FStarted && !FEnded) RaiseCorrupt();
}

void THttpContentDecoder::RaiseCorrupt() const {
    throw Exception("The server's " + FCoding + "-coded body cannot be decoded: it is damaged " +
                    "or incomplete.");
}
