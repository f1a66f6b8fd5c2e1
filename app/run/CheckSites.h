#pragma once
// getsource --check-sites [N]: every site of the site list is connected, logged in to and asked
// for the size of language N's archive (and whether its signature file is there, when the
// profile asks for signatures), one line per site. Nothing is downloaded, no window is
// opened and the one-copy lock is left to a download that may be running.
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "site/OurSite.h"

// The outcome of checking one site.
struct TSiteCheck {
    bool Ok = false;
    int64_t Size = -1;       // bytes, when Ok
    double Seconds = 0;      // from the start of the connection to the size's answer
    std::string FailedStep;  // "connect", "login", "size" or "signature", when not Ok
    std::string Message;     // the server's or the system's word, when not Ok
};

// The line told for site: "Name: TYPE OK <size> bytes in <seconds> s" or "Name: TYPE failed at
// <step>: <message>". The message's line breaks become blanks, and the site's password and
// proxy password never appear in it.
std::string CheckLine(const TOurSite& site, const TSiteCheck& check);

// How long the check of one site may take, from its connection to the size's answer. A site
// that takes the connection and then says nothing must not hold up the sites after it; half a
// minute is far more than a working site needs for a few short exchanges, even when slow.
constexpr std::chrono::seconds kSiteCheckLimit{30};

// Checks each site of the site list in exeDir, in order, with the protocol options of its
// profile file, writing one line per site to out. 0 when every site is OK, else 1; a site list
// or profile file that cannot be read is told on err, with 1. A site whose check runs past
// siteLimit fails at the step it was on with "Timed out after <seconds> s.".
int CheckSites(const std::string& exeDir, int32_t languageNumber, std::ostream& out,
               std::ostream& err, std::chrono::milliseconds siteLimit = kSiteCheckLimit);
