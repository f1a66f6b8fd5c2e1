#pragma once
// The downloaded archive checked against the signature its publisher made with minisign, with
// the messages a run shows.
#include <string>

#include "app/integrity/HashingStream.h"
#include "app/integrity/Minisign.h"

// A file's signature is published beside it under its name with this ending.
inline const std::string kSignatureSuffix = ".minisig";

// The publisher's key as the profile's SignatureKey gives it. Raises Exception with the message
// when it is missing or no minisign public key.
TMinisignKey PublisherKey(const std::string& profileValue);

// Checks archive, the downloaded file hashed with BLAKE2b-512 on its way to file, against text,
// the signature file named signatureName, both the file's signature and that of its trusted
// comment.
// Returns the trusted comment; raises Exception with the message when the signature file is
// malformed or made with another key, or when a signature does not verify.
std::string CheckSignedArchive(const TMinisignKey& key, const std::string& signatureName,
                               const std::string& text, THashingStream& archive,
                               const TFileStream& file);
