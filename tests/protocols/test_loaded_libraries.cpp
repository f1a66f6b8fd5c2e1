// libsmbclient and libcurl, loaded at run time: the functions taken from the real libraries,
// and the text a user sees when the file is missing or is not the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "protocols/http/CurlLibrary.h"
#include "protocols/local/SmbLibrary.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The failure text of loading the SMB library file name; "" when it loads.
std::string SmbFailure(const char* name) {
    auto loaded = LoadSmbLibrary(name);
    // get_if gives null unless the variant holds the failure text, so a library that loads becomes
    // "" here, the same success value that FailureOf has for libcurl.
    const auto* failure = std::get_if<std::string>(&loaded);
    return failure ? *failure : "";
}

// One row per library, so the tests that loop over the table put the same demands on both.
// FailureOf loads a file by name and returns "" on success; ShownFirst is the text that must stand
// directly before the file name.
struct TLibraryCase {
    const char* Library;
    std::function<std::string(const char*)> FailureOf;
    const char* Installed;
    const char* ShownFirst;
    const char* FirstFunction;
};

const TLibraryCase kLibraries[] = {
    {"libsmbclient", SmbFailure, kSmbLibraryName,
     "A share that is not mounted cannot be read: the SMB client library ", "smbc_new_context"},
    {"libcurl", TryCurlLibrary, kCurlLibraryName, "HTTP sites cannot be reached: the library ",
     "curl_easy_init"},
};

}  // namespace

TEST(LoadedLibraries, TheInstalledLibrariesHaveEveryFunction) {
    for (const TLibraryCase& c : kLibraries) EXPECT_EQ(c.FailureOf(c.Installed), "") << c.Library;
}

TEST(LoadedLibraries, AMissingFileIsNamedWithTheLoadersReason) {
    for (const TLibraryCase& c : kLibraries) {
        const std::string failure = c.FailureOf("libgetsource-not-here.so.0");
        EXPECT_THAT(failure, StartsWith(std::string(c.ShownFirst) +
                                        "libgetsource-not-here.so.0 cannot be loaded"));
        EXPECT_THAT(failure, HasSubstr("No such file")) << c.Library;
    }
}

TEST(LoadedLibraries, ALibraryWithoutTheFunctionsNamesTheFirstMissingOne) {
    for (const TLibraryCase& c : kLibraries) {
        // libm.so.6 is a real shared library, so the failure has to come from looking up a
        // function, not from opening the file. FirstFunction must stay the one looked up first.
        const std::string failure = c.FailureOf("libm.so.6");
        EXPECT_THAT(failure, StartsWith(std::string(c.ShownFirst) + "libm.so.6 cannot be loaded"));
        EXPECT_THAT(failure, HasSubstr(c.FirstFunction));
    }
}

TEST(LoadedLibraries, TheSmbLibraryMakesAContextThatKeepsItsUserData) {
    std::string failure;
    const TSmbLibrary* smb = SmbLibrary(failure);
    ASSERT_NE(smb, nullptr) << failure;
    SMBCCTX* context = smb->NewContext();
    ASSERT_NE(context, nullptr);
    int userData = 0;
    smb->SetOptionUserData(context, &userData);
    EXPECT_EQ(smb->GetOptionUserData(context), &userData);
    // The nonzero second argument makes libsmbclient close whatever is still open in the context;
    // 0 is its success result.
    EXPECT_EQ(smb->FreeContext(context, 1), 0);
}
