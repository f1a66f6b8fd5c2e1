#pragma once
// SHA-256 through OpenSSL's EVP interface, fed piece by piece.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

using TSha256Digest = std::array<uint8_t, 32>;

class TSha256 {
  public:
    TSha256();
    // Adds count bytes at data to what is hashed.
    void Update(const void* data, size_t count);
    // The digest of everything added since the start or the last Reset.
    TSha256Digest Digest() const;
    // Starts again with nothing hashed.
    void Reset();

  private:
    struct TFreeContext {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, TFreeContext> FContext;
};

// The digest as 64 lower-case hexadecimal digits.
std::string DigestHex(const TSha256Digest& digest);
