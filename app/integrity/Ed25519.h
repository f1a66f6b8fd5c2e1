#pragma once
// Ed25519 signatures checked with OpenSSL.
#include <array>
#include <cstdint>
#include <span>

using TEd25519PublicKey = std::array<uint8_t, 32>;
using TEd25519Signature = std::array<uint8_t, 64>;

// Whether signature is publicKey's over message.
bool Ed25519Verifies(const TEd25519PublicKey& publicKey, const TEd25519Signature& signature,
                     std::span<const uint8_t> message);
