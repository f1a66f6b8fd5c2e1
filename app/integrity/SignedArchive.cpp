#include "app/integrity/SignedArchive.h"

#include "platform/Exception.h"
#include "platform/ReadOnlyMap.h"

namespace {

// Whether signature signs the bytes it should: the hash made on the way, or (a legacy one) the
// whole file, read through a map of it rather than a copy, as the form is the signer's choice
// and the file may be large.
bool SignedBytesVerify(const TMinisignKey& key, const TMinisignSignature& signature,
                       THashingStream& archive, const TFileStream& file) {
    if (signature.Prehashed) return SignatureVerifies(key, signature, archive.Digest());
    const TReadOnlyMap whole(file.Handle(), file.FileName());
    return SignatureVerifies(key, signature, whole.Bytes());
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
                               const std::string& text, THashingStream& archive,
                               const TFileStream& file) {
    const TMinisignSignature signature = ReadSignatureFile(signatureName, text);
    if (signature.KeyId != key.KeyId)
        throw Exception("The published signature " + signatureName + " was made with the key " +
                        KeyIdText(signature.KeyId) + ", not with the publisher's key " +
                        KeyIdText(key.KeyId) + ".");
    if (!SignedBytesVerify(key, signature, archive, file))
        throw Exception("The downloaded archive does not match its publisher's signature.");
    if (!TrustedCommentVerifies(key, signature))
        throw Exception("The trusted comment of the published signature " + signatureName +
                        " does not match its signature.");
    return signature.TrustedComment;
}
