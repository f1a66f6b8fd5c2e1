// --check-sites: the line told per site (one line whatever the message, and no password in it),
// sites that stop answering, and the signature file asked for when the profile wants signatures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>

#include "app/run/CheckSites.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/peers/ScriptedHttpServer.h"
#include "tests/support/TempFolder.h"

// The one site serves each case, so only the check's result varies; the -1 size of a failed check
// must not show up in its line.
TEST(CheckLine, OneLinePerSiteWithoutPasswords) {
    TOurSite site;
    site.Name = "Main";
    site.SiteType = stHTTP;
    site.Password = "s3cret";
    site.ProxyPassword = "pr0xy";
    const struct {
        TSiteCheck Check;
        std::string Line;
    } cases[] = {
        {{true, 123456, 1.5, "", ""}, "Main: HTTP OK 123456 bytes in 1.50 s"},
        {{false, -1, 0.2, "size", "HTTP/1.1 404 Not Found"},
         "Main: HTTP failed at size: HTTP/1.1 404 Not Found"},
        {{false, -1, 0.2, "login", "Login incorrect for s3cret.\nTry s3cret again.\r\n"},
         "Main: HTTP failed at login: Login incorrect for ***. Try *** again."},
        {{false, -1, 0.2, "connect", "Proxy refused pr0xy"},
         "Main: HTTP failed at connect: Proxy refused ***"},
    };
    // Compared whole, so a stray line break fails too: in the login case both places of the
    // password turn into ***, the inner line break becomes a space and the one at the end is
    // dropped.
    for (const auto& c : cases) EXPECT_EQ(CheckLine(site, c.Check), c.Line);
}

// Sites that take the connection and then say nothing: each fails at its step once its time is
// up, and the check goes on to the site after them.
TEST(CheckSites, SilentSitesTimeOutAtTheirStepAndTheCheckGoesOn) {
    TScriptedHttpServer silent([](int, const std::string&) {
        THttpAnswer nothing;
        nothing.HoldOpen = true;
        return nothing;
    });
    ScriptedFtpServer mute;
    // Since the greeting does arrive, the connection counts as made and the expected failure is at
    // login, not at connect.
    mute.Replies["USER"] = "";  // the greeting, then silence
    mute.Start();
    // The body is empty, so the 42 bytes expected below can only come from the Content-Length
    // header.
    TScriptedHttpServer fine([](int, const std::string&) {
        return THttpAnswer(Response("200 OK", "Content-Length: 42\r\n", ""));
    });
    const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    TTempFolder dir;
    // The good site stands last on purpose: its line appears only if both timeouts before it let
    // the check go on.
    const std::string sites = "Silent|web|HTTP|" + at(silent.Port()) + "||||||||0\r\n" +
                              "Mute|ftp|FTP|" + at(mute.Port()) +
                              "|anonymous|a@example.org||||||0\r\n" + "Fine|web|HTTP|" +
                              at(fine.Port()) + "||||||||0\r\n";
    dir.Write("StreamSiteList.txt", sites);
    std::ostringstream out;
    std::ostringstream err;

    const auto start = std::chrono::steady_clock::now();
    // One failed site is enough for status 1, even though the last one passes.
    EXPECT_EQ(CheckSites(dir.Path(), 1, out, err, std::chrono::milliseconds(1500)), 1);

    // Two limits of 1.5 s make about 3 s; the rest is room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A pattern because the good site's time varies. It must match the whole output, so an extra
    // line or another order fails as well.
    const std::regex expected(
        "Silent: HTTP failed at size: Timed out after 1\\.5 s\\.\n"
        "Mute: FTP failed at login: Timed out after 1\\.5 s\\.\n"
        "Fine: HTTP OK 42 bytes in [0-9]+\\.[0-9]{2} s\n");
    EXPECT_TRUE(std::regex_match(out.str(), expected)) << out.str();
    EXPECT_EQ(err.str(), "");
}

// With VerifySignature a site must also serve the archive's signature file; without it, nobody
// asks for one.
TEST(CheckSites, WithSignaturesASiteWithoutTheSignatureFileFails) {
    TTempFolder share;
    const std::string folder = "DovazuVizu/Source/Source1/";
    for (const char* host : {"signed", "unsigned"}) {
        std::filesystem::create_directories(share / (std::string(host) + "/" + folder));
        share.Write(std::string(host) + "/" + folder + "Source_1.lzh", "12345");
    }
    // Arbitrary text will do here: the signed site is expected to pass with it, as the check asks
    // for the file and does not verify it.
    share.Write("signed/" + folder + "Source_1.lzh.minisig", "signature");
    TTempFolder dir;
    dir.Write("StreamSiteList.txt",
              "Signed|share|LOCAL|signed|||\r\nUnsigned|share|LOCAL|unsigned|||\r\n");
    const struct {
        const char* Options;
        int Status;
        // A regular expression, escaped once for C++ and once for the pattern: eight backslashes
        // in the source match the two that start the path in the message.
        std::string Unsigned;
    } cases[] = {
        {"", 0, "Unsigned: LOCAL OK 5 bytes in [0-9.]+ s\n"},
        {"VerifySignature=1\r\n", 1,
         "Unsigned: LOCAL failed at signature: Cannot open "
         "\\\\\\\\unsigned\\\\DovazuVizu\\\\Source\\\\Source1\\\\Source_1\\.lzh\\.minisig: "
         "No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options);
        dir.Write("streamconfig.txt",
                  "[Options]\r\nShareRoot=" + share.Path() + "\r\n" + c.Options);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(CheckSites(dir.Path(), 1, out, err), c.Status) << err.str();
        // The signed site's line is the same in both cases, so the option alone decides the
        // unsigned one's.
        EXPECT_TRUE(std::regex_match(
            out.str(), std::regex("Signed: LOCAL OK 5 bytes in [0-9.]+ s\n" + c.Unsigned)))
            << out.str();
    }
}
