/*
 * Reads minisign keys and signature files into plain structs and checks the two signatures such a
 * file carries. Both readers decode base64 to an exact size and then cut the bytes at fixed
 * offsets: algorithm, key id, then key or signature. Their exceptions hold only a clause such as
 * "it is no Ed25519 key", which the callers in SignedArchive.cpp build into a full sentence.
 * Reading verifies nothing; that takes SignatureVerifies and TrustedCommentVerifies afterwards.
 */
#include "app/integrity/Minisign.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "app/integrity/Base64.h"
#include "app/integrity/Sha256.h"
#include "platform/Exception.h"

namespace {

const std::string kUntrustedPrefix = "untrusted comment: ";
const std::string kTrustedPrefix = "trusted comment: ";
// The two names differ only in the case of the second letter, so they must be compared exactly.
const std::string kLegacyAlgorithm = "Ed";
const std::string kPrehashedAlgorithm = "ED";
constexpr size_t kAlgorithmBytes = 2;

// The bytes base64 encodes when they are exactly size many.
std::optional<std::vector<uint8_t>> DecodeSized(std::string_view base64, size_t size) {
    // The size check here is what lets AlgorithmOf and CopyFrom below index without checks of
    // their own.
    std::optional<std::vector<uint8_t>> bytes = DecodeBase64(base64);
    if (bytes && bytes->size() != size) return std::nullopt;
    return bytes;
}

// The two letters that name the algorithm at the start of bytes.
std::string AlgorithmOf(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.begin() + kAlgorithmBytes};
}

// Copies the bytes from at in source into target, filling it.
template <size_t N>
void CopyFrom(const std::vector<uint8_t>& source, size_t at, std::array<uint8_t, N>& target) {
    // N comes from the target array; source must hold at least at + N bytes.
    std::copy_n(source.begin() + static_cast<ptrdiff_t>(at), N, target.begin());
}

// The lines of text, each without its LF or CR LF; an unended last line counts, the empty rest
// after a last line end does not.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // An unended last line puts end at the text's size, so start passes it and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The signature line's algorithm, key id and signature into signature.
void ReadSignatureLine(const std::string& line, TMinisignSignature& signature) {
    // 2 + 8 + 64 = 74 bytes.
    const size_t size = kAlgorithmBytes + signature.KeyId.size() + signature.Signature.size();
    const std::optional<std::vector<uint8_t>> bytes = DecodeSized(line, size);
    if (!bytes) throw Exception("line 2 is not a signature in base64");
    const std::string algorithm = AlgorithmOf(*bytes);
    if (algorithm != kLegacyAlgorithm && algorithm != kPrehashedAlgorithm)
        throw Exception("its signature algorithm is neither Ed nor ED");
    signature.Prehashed = algorithm == kPrehashedAlgorithm;
    CopyFrom(*bytes, kAlgorithmBytes, signature.KeyId);
    CopyFrom(*bytes, kAlgorithmBytes + signature.KeyId.size(), signature.Signature);
}

}  // namespace

TMinisignKey ReadMinisignKey(std::string_view base64) {
    TMinisignKey key;
    // 2 + 8 + 32 = 42 bytes, which are 56 base64 characters.
    const size_t size = kAlgorithmBytes + key.KeyId.size() + key.PublicKey.size();
    const std::optional<std::vector<uint8_t>> bytes = DecodeSized(base64, size);
    if (!bytes) throw Exception("it is not " + std::to_string(size) + " bytes in base64");
    // A key is marked "Ed" whichever of the two signature forms it is used for, so "ED" is refused
    // here.
    if (AlgorithmOf(*bytes) != kLegacyAlgorithm) throw Exception("it is no Ed25519 key");
    CopyFrom(*bytes, kAlgorithmBytes, key.KeyId);
    CopyFrom(*bytes, kAlgorithmBytes + key.KeyId.size(), key.PublicKey);
    return key;
}

TMinisignSignature ReadMinisignSignature(const std::string& text) {
    const std::vector<std::string> lines = LinesOf(text);
    if (lines.size() < 4)
        throw Exception("it ends after " + std::to_string(lines.size()) + " of its 4 lines");
    if (!lines[0].starts_with(kUntrustedPrefix))
        throw Exception("line 1 is not an untrusted comment");
    TMinisignSignature signature;
    ReadSignatureLine(lines[1], signature);
    if (!lines[2].starts_with(kTrustedPrefix)) throw Exception("line 3 is not a trusted comment");
    // Kept exactly as it stands, blanks included, because the second signature is over these very
    // bytes.
    signature.TrustedComment = lines[2].substr(kTrustedPrefix.size());
    const std::optional<std::vector<uint8_t>> comment =
        DecodeSized(lines[3], signature.CommentSignature.size());
    if (!comment) throw Exception("line 4 is not a comment signature in base64");
    CopyFrom(*comment, 0, signature.CommentSignature);
    // Blank means empty here: a fifth line holding a single space raises.
    for (size_t i = 4; i < lines.size(); ++i)
        if (!lines[i].empty()) throw Exception("it goes on after its 4 lines");
    return signature;
}

std::string KeyIdText(const TMinisignKeyId& keyId) {
    // Bytes 01 02 followed by six zeros are turned round into "0000000000000201" and come out as
    // "201".
    TMinisignKeyId lastFirst;
    std::reverse_copy(keyId.begin(), keyId.end(), lastFirst.begin());
    std::string text = DigestHex(lastFirst);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The tool writes the id as a number, without leading zeros.
    return text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
}

bool SignatureVerifies(const TMinisignKey& key, const TMinisignSignature& signature,
                       std::span<const uint8_t> signedBytes) {
    // Neither the key ids nor Prehashed is looked at: the caller compares the ids and picks the
    // hash or the whole file as signedBytes.
    return Ed25519Verifies(key.PublicKey, signature.Signature, signedBytes);
}

bool TrustedCommentVerifies(const TMinisignKey& key, const TMinisignSignature& signature) {
    std::vector<uint8_t> signedBytes(signature.Signature.begin(), signature.Signature.end());
    // The order matters: the comment signature is over the 64 signature bytes followed by the
    // comment. This ties the comment to that signature, so one moved from another file does not
    // verify.
    signedBytes.insert(signedBytes.end(), signature.TrustedComment.begin(),
                       signature.TrustedComment.end());
    return Ed25519Verifies(key.PublicKey, signature.CommentSignature, signedBytes);
}
