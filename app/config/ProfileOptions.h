#pragma once
// The [Options] section of the profile file beside the executable, as the run and the protocols
// use it. A missing file, section or key gives the plain behaviour.
#include <cstdint>
#include <string>

#include "site/ProtocolOptions.h"

// The most retries a profile may ask for: with waits of up to a minute they already span most
// of a day, and the count of attempts stays far from the integer's limit.
constexpr int32_t kMostRetries = 1000;

// How long a mirror's connection attempt may go unanswered, when the profile does not say, and
// at most: the protocols' own limit.
constexpr int32_t kDefaultMirrorConnectSeconds = 10;
constexpr int32_t kMostMirrorConnectSeconds = 120;

// The profile's options that change the course of a run.
struct TRunOptions {
    bool TryAllSites = false;  // a site that fails before the expansion hands over to the next
    // With TryAllSites: the first site tried is one chosen at random, so that many clients
    // share the mirrors.
    bool SpreadMirrors = false;
    // How often a download that broke goes on from the bytes it got, on a new connection to the
    // same site; 0 or a negative value in the profile: never; more than kMostRetries: that many.
    int32_t Retries = 0;
    // The archive is checked against the SHA-256 digest its site publishes before it is expanded.
    bool VerifyDigest = false;
    // With TryAllSites: a site whose connection attempt gets no answer within this many seconds
    // is passed over for the next (from 1 to the protocols' own 120; anything else: the default).
    int32_t MirrorConnectSeconds = kDefaultMirrorConnectSeconds;
    // The connect limit of the run's sites in seconds, 0: the protocols' own. Not read from the
    // profile: the run sets it where another site can take over.
    int32_t ConnectSeconds = 0;
    // The archive is checked against its publisher's minisign signature before it is expanded,
    // with SignatureKey, the base64 line of the publisher's public key.
    bool VerifySignature = false;
    std::string SignatureKey;
};

// The profile file's path: streamconfig.txt in exeDir.
std::string ProfilePath(const std::string& exeDir);

// The options of the profile file in exeDir that the protocols take.
TProtocolOptions ReadProtocolOptions(const std::string& exeDir);

// The options of the profile file in exeDir that the run takes.
TRunOptions ReadRunOptions(const std::string& exeDir);
