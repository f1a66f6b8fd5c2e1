#pragma once
// Public keys and signature files in the form of the minisign tool: Ed25519 signatures over a
// file's BLAKE2b-512 hash (algorithm "ED", the tool's default) or over the whole file (the
// legacy "Ed"), each with a trusted comment that a second signature covers.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/integrity/Ed25519.h"

// The eight bytes that tell the keys of a publisher apart; a signature names its key's.
using TMinisignKeyId = std::array<uint8_t, 8>;

struct TMinisignKey {
    TMinisignKeyId KeyId{};
    TEd25519PublicKey PublicKey{};
};

struct TMinisignSignature {
    bool Prehashed = false;  // "ED": what is signed is the file's BLAKE2b-512 hash
    TMinisignKeyId KeyId{};
    TEd25519Signature Signature{};
    std::string TrustedComment;            // as it stands after "trusted comment: "
    TEd25519Signature CommentSignature{};  // over Signature followed by TrustedComment
};

// The key of a public key's base64 line (the second line of the tool's .pub file). Raises
// Exception with the reason when it is no Ed25519 key of that form.
TMinisignKey ReadMinisignKey(std::string_view base64);

// The signature of a signature file's text: an untrusted comment line, the signature's base64
// line, the trusted comment line and the comment signature's base64 line, each ended by LF or
// CR LF (the last may be unended), and then blank lines only. Raises Exception with the reason
// when text has another form.
TMinisignSignature ReadMinisignSignature(const std::string& text);

// The key id as the tool writes it: the eight bytes, the last first, as an upper-case
// hexadecimal number without leading zeros.
std::string KeyIdText(const TMinisignKeyId& keyId);

// Whether signature is key's over signed: the file's BLAKE2b-512 hash when signature is
// Prehashed, else the whole file.
bool SignatureVerifies(const TMinisignKey& key, const TMinisignSignature& signature,
                       std::span<const uint8_t> signedBytes);

// Whether the trusted comment of signature is key's, signed along with the file's signature.
bool TrustedCommentVerifies(const TMinisignKey& key, const TMinisignSignature& signature);
