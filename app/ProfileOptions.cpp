/*
 * Locates the profile beside the program and reads protocol options from it, with
 * kDefaultShareRoot for a missing ShareRoot.
 */
#include "ProfileOptions.h"

#include "OurUtils.h"

std::string ProfilePath(const std::string& exeDir) { return exeDir + "/streamconfig.txt"; }

TProtocolOptions ReadProtocolOptions(const std::string& exeDir) {
    TProtocolOptions options;
    options.ShareRoot = GetProfile("Options", "ShareRoot", kDefaultShareRoot, ProfilePath(exeDir));
    return options;
}
