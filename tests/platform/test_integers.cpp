// Whole numbers read from text: the decimal form of the profile and site list, and the hex forms
// the protocols also take.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Integers.h"

namespace {

struct TIntegerCase {
    std::string Text;
    // An empty optional means that the text must be refused, which keeps a refusal apart from a
    // valid 0.
    std::optional<int32_t> Decimal;
    std::optional<int32_t> DecimalOrHex;
};

// The limits are tested from both sides: 2147483647 is read and 2147483648 refused. Leading zeros
// don't mean octal, and a sign stands before the hex prefix: $ff is 15 * 16 + 15 = 255, -0x10 is
// -16. Spaces, trailing letters, a lone sign or a bare prefix refuse the whole text.
const TIntegerCase kCases[] = {
    {"21", 21, 21},
    {"+7", 7, 7},
    {"-2147483648", INT32_MIN, INT32_MIN},
    {"2147483647", INT32_MAX, INT32_MAX},
    {"2147483648", std::nullopt, std::nullopt},
    {"-2147483649", std::nullopt, std::nullopt},
    {"007", 7, 7},
    {"0x1F", std::nullopt, 31},
    {"$ff", std::nullopt, 255},
    {"-0x10", std::nullopt, -16},
    {"0x", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {"+", std::nullopt, std::nullopt},
    {"+-5", std::nullopt, std::nullopt},
    {" 5", std::nullopt, std::nullopt},
    {"5 ", std::nullopt, std::nullopt},
    {"21x", std::nullopt, std::nullopt},
    {"99999999999999999999", std::nullopt, std::nullopt},
};

TEST(ReadInt32, ReadsOnlyTheFormsAskedForAndWhatFits) {
    for (const TIntegerCase& c : kCases) {
        EXPECT_EQ(ReadInt32(c.Text, TIntegerForms::Decimal), c.Decimal) << "'" << c.Text << "'";
        // The same text goes through both forms, so a hex number must be refused when only decimal
        // is asked for.
        EXPECT_EQ(ReadInt32(c.Text, TIntegerForms::DecimalOrHex), c.DecimalOrHex)
            << "'" << c.Text << "'";
    }
}

}  // namespace
