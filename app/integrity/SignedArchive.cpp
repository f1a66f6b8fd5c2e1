#include "app/integrity/SignedArchive.h"

#include <vector>

#include "platform/Exception.h"

namespace {

// The whole of archive, read from its start: what a legacy signature signs.
std::vector<uint8_t> WholeFile(TStream& archive) {
    std::vector<uint8_t> bytes(static_cast<size_t>(archive.Size()));
    archive.SetPosition(0);
    archive.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// The signature in text, named signatureName in the message when it is malformed.
TMinisignSignature ReadSignatureFile(const std::string& signatureName, const std::string& text) {
    try {
        return ReadMinisignSignature(text);
    } catch (const Exception& error) {
        throw Exception("The published signature " + signatureName +
                        " is malformed: " + error.what() + ".");
    }
}

}  // namespace

TMinisignKey PublisherKey(const std::string& profileValue) {
    if (profileValue.empty())
        throw Exception(
            "VerifySignature=1 needs the publisher's public key as SignatureKey in "
            "streamconfig.txt.");
    try {
        return ReadMinisignKey(profileValue);
    } catch (const Exception& error) {
        throw Exception("The SignatureKey of streamconfig.txt is no minisign public key: " +
                        std::string(error.what()) + ".");
    }
}

std::string CheckSignedArchive(const TMinisignKey& key, const std::string& signatureName,
                               const std::string& text, THashingStream& archive) {
    const TMinisignSignature signature = ReadSignatureFile(signatureName, text);
    if (signature.KeyId != key.KeyId)
        throw Exception("The published signature " + signatureName + " was made with the key " +
                        KeyIdText(signature.KeyId) + ", not with the publisher's key " +
                        KeyIdText(key.KeyId) + ".");
    const std::vector<uint8_t> signedBytes =
        signature.Prehashed ? archive.Digest() : WholeFile(archive);
    if (!SignatureVerifies(key, signature, signedBytes))
        throw Exception("The downloaded archive does not match its publisher's signature.");
    if (!TrustedCommentVerifies(key, signature))
        throw Exception("The trusted comment of the published signature " + signatureName +
                        " does not match its signature.");
    return signature.TrustedComment;
}
