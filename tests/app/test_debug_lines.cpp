// The debug list's lines and the product directory.
#include <gtest/gtest.h>

#include "app/config/OurProduct.h"
#include "app/run/DebugLines.h"

// A CR ends a line, alone or with the LF after it, while a lone LF stays inside its item. Text
// after the last line end is an item of its own, but a final line end adds no empty one.
TEST(DebugLineItems, SplitsAtLineEndsAndMasksPasswords) {
    using Items = std::vector<std::string>;
    // A mask has one asterisk per hidden character: 15 for " Basic dXM6cHc=", the space after the
    // colon included. Only upper-case PASS is masked here.
    const struct {
        std::string Text;
        Items Expected;
    } cases[] = {
        {"220 Hello\r\n230 Ok\r\n", {"P 220 Hello", "P 230 Ok"}},
        {"a\r\n\r\nb", {"P a", "P ", "P b"}},
        {"a\nb\n", {"P a\nb\n"}},
        {"a\r", {"P a"}},
        {"a\rb\r\r\nc", {"P a", "P b", "P ", "P c"}},
        {"", {}},
        {"PASS secret\r\n", {"P PASS ******"}},
        {"USER anonymous\r\nPASS me@x\r\n", {"P USER anonymous", "P PASS ****"}},
        {"PASS \r\n", {"P PASS "}},
        {"Proxy-Authorization: Basic dXM6cHc=\r\nHost: h\r\n",
         {"P Proxy-Authorization:" + std::string(15, '*'), "P Host: h"}},
        {"pass lower\r\n", {"P pass lower"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DebugLineItems("P ", c.Text), c.Expected) << c.Text;
}

// A peer's text shown in one line: no control byte reaches the list, nor splits the line.
TEST(WithControlsShown, WritesControlBytesAsHexAndKeepsTheRest) {
    // The length 14 keeps the bytes after the embedded NUL, where a plain C string would end.
    const std::string odd = std::string("a\r\nb\0c\x1b[31m\x7f\td", 14) + " \xc3\xa9 ~";
    const std::string shown = WithControlsShown(odd);
    EXPECT_EQ(shown, "a\\x0d\\x0ab\\x00c\\x1b[31m\\x7f\\x09d \xc3\xa9 ~");
    EXPECT_EQ(DebugLineItems("P ", shown), std::vector<std::string>{"P " + shown});
}

TEST(JoinProductDirectory, JoinsWhatIsThere) {
    EXPECT_EQ(JoinProductDirectory("pub", "/", "DovazuVizu"), "pub/DovazuVizu");
    // The separator is added without looking at the end of the first part, hence the doubled
    // slash.
    EXPECT_EQ(JoinProductDirectory("pub/", "/", "DovazuVizu"), "pub//DovazuVizu");
    EXPECT_EQ(JoinProductDirectory("", "/", "DovazuVizu"), "DovazuVizu");
    EXPECT_EQ(JoinProductDirectory("pub", "\\", ""), "pub");
    EXPECT_EQ(JoinProductDirectory("", "/", ""), "");
}
