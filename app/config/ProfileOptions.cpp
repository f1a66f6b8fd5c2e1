/*
 * Turns the text of the profile's [Options] section into two records, one for the protocols and
 * one for the run. Each key is a separate lookup that reads the file again, and a number that is
 * unreadable or out of range falls back or is limited here instead of raising.
 */
#include "app/config/ProfileOptions.h"

#include <algorithm>

#include "app/config/OurUtils.h"

namespace {
// Whether the integer option key of [Options] in profile is set to anything but 0.
bool Switch(const std::string& key, const std::string& profile) {
    // The text "0" stands in for a missing key and the number 0 for a value such as "yes", so both
    // mean off.
    return StrToIntDef(GetProfile("Options", key, "0", profile), 0) != 0;
}
}  // namespace

std::string ProfilePath(const std::string& exeDir) {
    return exeDir + "/streamconfig.txt";
}

TProtocolOptions ReadProtocolOptions(const std::string& exeDir) {
    const std::string profile = ProfilePath(exeDir);
    TProtocolOptions options;
    options.ShareRoot = GetProfile("Options", "ShareRoot", kDefaultShareRoot, profile);
    options.FtpPassive = Switch("FtpPassive", profile);
    options.Https = Switch("Https", profile);
    options.CaFile = GetProfile("Options", "CaFile", "", profile);
    options.StallSeconds = std::max(0, StrToIntDef(GetProfile("Options", "StallSeconds", "0", profile), 0));
    return options;
}

TRunOptions ReadRunOptions(const std::string& exeDir) {
    const std::string profile = ProfilePath(exeDir);
    TRunOptions options;
    options.TryAllSites = Switch("TryAllSites", profile);
    options.SpreadMirrors = Switch("SpreadMirrors", profile);
    // Limited to the nearest end: -5 gives 0 and 5000 gives 1000.
    options.Retries =
        std::clamp(StrToIntDef(GetProfile("Options", "Retries", "0", profile), 0), 0, kMostRetries);
    options.VerifyDigest = Switch("VerifyDigest", profile);
    const int32_t mirrorConnect = StrToIntDef(
        GetProfile("Options", "MirrorConnectSeconds", "", profile), kDefaultMirrorConnectSeconds);
    // Not limited to the nearest end as Retries is: 0 or 121 leaves the default of 10.
    if (mirrorConnect >= 1 && mirrorConnect <= kMostMirrorConnectSeconds)
        options.MirrorConnectSeconds = mirrorConnect;
    options.VerifySignature = Switch("VerifySignature", profile);
    options.SignatureKey = GetProfile("Options", "SignatureKey", "", profile);
    return options;
}
