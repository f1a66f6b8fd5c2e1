#pragma once
// The profile's options that change how the protocols reach a site. Each default is the
// program's plain behaviour: an option only ever adds to it.
#include <string>

// Where shares are mounted when the profile does not say.
inline const std::string kDefaultShareRoot = "/";

struct TProtocolOptions {
    std::string ShareRoot = kDefaultShareRoot;  // the folder under which share hosts are mounted
    bool FtpPassive = false;  // FTP data connections opened by this side (EPSV, else PASV)
    bool Https = false;       // HTTP redirections to https:// are followed
    std::string CaFile;       // a PEM bundle trusted besides the system's certificates
    // More than 0: a transfer that receives no byte for this many seconds breaks, as a cut
    // connection does.
    int StallSeconds = 0;
    // More than 0: a connection attempt that gets no answer is given up after this many seconds
    // instead of 120 (set by the run for mirrors, not by the profile).
    int ConnectSeconds = 0;
};
