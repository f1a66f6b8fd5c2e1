#pragma once
// What the tests of the whole program share: the status lines it writes, a source folder beside
// a folder that the peers serve, and a LOCAL site on that folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/RunFixtures.h"
#include "tests/support/TempFolder.h"

inline const std::vector<std::string> kStatusTexts = {
    "Ready to download...", "Connecting...",       "Downloading files...", "Decompressing...",
    "Disconnecting...",     "Download cancelled.", "Download complete."};

// The status lines among what the program wrote to standard error, in order.
inline std::vector<std::string> StatusLines(const std::string& stderrText) {
    std::vector<std::string> found;
    std::istringstream lines(stderrText);
    for (std::string line; std::getline(lines, line);)
        if (std::find(kStatusTexts.begin(), kStatusTexts.end(), line) != kStatusTexts.end())
            found.push_back(line);
    return found;
}

// A source folder and a folder the peers serve, both open to every user (vsftpd reads as ftp).
struct TRunFolders {
    TTempFolder Root;
    std::string Served = Root / "served";
    std::string Source = Root / "source";

    TRunFolders() {
        Root.OpenToReaders();
        std::filesystem::create_directories(Served);
    }

    // Puts language 1's help archive where a site serving Served + "/" + below finds it.
    void ServeHelp(const std::string& below = "") const {
        WriteArchive(Served + below + "/" + ArchivePathOf(1), HelpMembers(1));
    }

    // Expects every member of language 1's help under Source, and no Temp folder.
    void ExpectHelpExpanded() const {
        for (const TArchiveMember& member : HelpMembers(1))
            EXPECT_TRUE(FileBytes(Source + "/" + member.Name) == member.Content) << member.Name;
        EXPECT_FALSE(std::filesystem::exists(Source + "/Temp"));
    }
};

// A profile file whose ShareRoot is root.
inline std::string ShareProfile(const std::string& root) {
    return "[Options]\r\nShareRoot=" + root + "\r\n";
}

inline const char* const kShareSite = "Share|Test share|LOCAL|host|||\r\n";
