// Reads arbitrary bytes as a minisign signature file, a public key line and base64, and checks
// what a reading must keep: strict base64 is the one encoding of its bytes, and a signature
// file read and written again reads the same.
#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/integrity/Base64.h"
#include "app/integrity/Minisign.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exception.h"

namespace {

// bytes in base64 as OpenSSL writes it, with "=" padding.
std::string Encoded(const uint8_t* bytes, size_t size) {
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                       static_cast<int>(size));
    text.resize(static_cast<size_t>(length));
    return text;
}

// A signature file of signature's parts, as the tool writes one but with CR LF line ends: a
// trusted comment may end in a CR of its own.
std::string Written(const TMinisignSignature& signature) {
    std::vector<uint8_t> line{'E', static_cast<uint8_t>(signature.Prehashed ? 'D' : 'd')};
    line.insert(line.end(), signature.KeyId.begin(), signature.KeyId.end());
    line.insert(line.end(), signature.Signature.begin(), signature.Signature.end());
    return "untrusted comment: again\r\n" + Encoded(line.data(), line.size()) +
           "\r\ntrusted comment: " + signature.TrustedComment + "\r\n" +
           Encoded(signature.CommentSignature.data(), signature.CommentSignature.size()) + "\r\n";
}

std::optional<TMinisignSignature> Read(const std::string& text) {
    try {
        return ReadMinisignSignature(text);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

bool operator==(const TMinisignSignature& a, const TMinisignSignature& b) {
    return a.Prehashed == b.Prehashed && a.KeyId == b.KeyId && a.Signature == b.Signature &&
           a.TrustedComment == b.TrustedComment && a.CommentSignature == b.CommentSignature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::vector<uint8_t>> bytes = DecodeBase64(text))
        FuzzCheck(Encoded(bytes->data(), bytes->size()) == text,
                  "strict base64 is the encoding of its bytes");
    try {
        const TMinisignKey key = ReadMinisignKey(text);
        FuzzCheck(text.size() == 56, "a key line is 56 characters");
        FuzzCheck(!KeyIdText(key.KeyId).empty(), "a key has an id to show");
    } catch (const Exception&) {
    }
    if (const std::optional<TMinisignSignature> signature = Read(text)) {
        const std::optional<TMinisignSignature> again = Read(Written(*signature));
        FuzzCheck(again && *again == *signature, "a signature written again reads the same");
    }
    return 0;
}
