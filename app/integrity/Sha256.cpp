#include "app/integrity/Sha256.h"

#include "platform/Exception.h"

TSha256::TSha256() : FContext(EVP_MD_CTX_new()) {
    if (!FContext) throw Exception("Cannot start a SHA-256 digest");
    Reset();
}

void TSha256::Update(const void* data, size_t count) {
    if (EVP_DigestUpdate(FContext.get(), data, count) != 1)
        throw Exception("Cannot compute the SHA-256 digest");
}

TSha256Digest TSha256::Digest() const {
    // A copy finishes, so that hashing may go on after a look at the digest so far.
    std::unique_ptr<EVP_MD_CTX, TFreeContext> finishing(EVP_MD_CTX_new());
    TSha256Digest digest{};
    unsigned int length = 0;
    if (!finishing || EVP_MD_CTX_copy_ex(finishing.get(), FContext.get()) != 1 ||
        EVP_DigestFinal_ex(finishing.get(), digest.data(), &length) != 1 || length != digest.size())
        throw Exception("Cannot compute the SHA-256 digest");
    return digest;
}

void TSha256::Reset() {
    if (EVP_DigestInit_ex(FContext.get(), EVP_sha256(), nullptr) != 1)
        throw Exception("Cannot start a SHA-256 digest");
}

std::string DigestHex(const TSha256Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}
