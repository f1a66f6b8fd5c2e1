#pragma once
// A hash through OpenSSL's EVP interface (SHA-256, BLAKE2b-512, ...), fed piece by piece.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

using THashValue = std::vector<uint8_t>;

class THash {
  public:
    // A hash with algorithm, which OpenSSL keeps for the life of the program.
    explicit THash(const EVP_MD* algorithm);
    // Adds count bytes at data to what is hashed.
    void Update(const void* data, size_t count);
    // The hash of everything added since the start or the last Reset.
    THashValue Value() const;
    // Starts again with nothing hashed.
    void Reset();

  private:
    struct TFreeContext {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    const EVP_MD* FAlgorithm;
    std::unique_ptr<EVP_MD_CTX, TFreeContext> FContext;
};
