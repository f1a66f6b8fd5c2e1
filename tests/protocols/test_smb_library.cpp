// libsmbclient loaded at run time: the functions taken from the real library, and the text a
// user sees when the file is missing or is not the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "protocols/local/SmbLibrary.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string kShownFirst =
    "A share that is not mounted cannot be read: the SMB client library ";

// The failure text of loading name; fails the test when it loads.
std::string FailureOf(const char* name) {
    auto loaded = LoadSmbLibrary(name);
    EXPECT_TRUE(std::holds_alternative<std::string>(loaded)) << name << " loaded";
    const auto* failure = std::get_if<std::string>(&loaded);
    return failure ? *failure : "";
}

}  // namespace

TEST(SmbLibrary, TheInstalledLibraryGivesEveryFunctionAndMakesAContext) {
    std::string failure;
    const TSmbLibrary* smb = SmbLibrary(failure);
    ASSERT_NE(smb, nullptr) << failure;
    SMBCCTX* context = smb->NewContext();
    ASSERT_NE(context, nullptr);
    int userData = 0;
    smb->SetOptionUserData(context, &userData);
    EXPECT_EQ(smb->GetOptionUserData(context), &userData);
    EXPECT_EQ(smb->FreeContext(context, 1), 0);
}

TEST(SmbLibrary, AMissingFileIsNamedWithTheLoadersReason) {
    const std::string failure = FailureOf("libsmbclient-not-here.so.0");
    EXPECT_THAT(failure, StartsWith(kShownFirst + "libsmbclient-not-here.so.0 cannot be loaded"));
    EXPECT_THAT(failure, HasSubstr("No such file"));
}

TEST(SmbLibrary, ALibraryWithoutTheFunctionsNamesTheFirstMissingOne) {
    const std::string failure = FailureOf("libm.so.6");
    EXPECT_THAT(failure, StartsWith(kShownFirst + "libm.so.6 cannot be loaded"));
    EXPECT_THAT(failure, HasSubstr("smbc_new_context"));
}
