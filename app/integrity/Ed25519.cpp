/*
 * Checks one Ed25519 signature by wrapping the raw key bytes in an OpenSSL key and running a
 * one-shot verification over the message.
 */
#include "app/integrity/Ed25519.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/Exception.h"

namespace {
// Lets unique_ptr release the OpenSSL object on every way out, the throw included.
struct TFreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TFreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}  // namespace

bool Ed25519Verifies(const TEd25519PublicKey& publicKey, const TEd25519Signature& signature,
                     std::span<const uint8_t> message) {
    // No digest is named in the setup below, since Ed25519 does its own hashing and takes the
    // message whole.
    const std::unique_ptr<EVP_PKEY, TFreeKey> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    const std::unique_ptr<EVP_MD_CTX, TFreeContext> context(EVP_MD_CTX_new());
    // Every 32 bytes make a key OpenSSL takes; a failure here is no verdict on the signature.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw Exception("Cannot check an Ed25519 signature");
    // Just 1 means verified; 0 and negative error results alike become false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}
