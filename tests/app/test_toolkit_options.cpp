// The toolkit's options taken from the command line of a run without a display, as Qt takes
// them from a window's (each case measured against Qt 6.4's application object, on the platform
// named).
#include <gtest/gtest.h>

#include "app/ToolkitOptions.h"

TEST(ToolkitOptions, AreTakenAsQtTakesThem) {
    using TArguments = std::vector<std::string>;
    const struct {
        TArguments Given;
        TArguments Kept;
        const char* Chosen = "";  // QT_QPA_PLATFORM; Qt's default list is xcb alone
    } cases[] = {
        {{"7", "src"}, {"7", "src"}},
        {{"-platform", "offscreen", "7", "src"}, {"7", "src"}},
        {{"--platform", "minimal", "7", "src"}, {"7", "src"}},
        {{"7", "src", "-platformtheme"}, {"7", "src"}},  // taken even without its value
        {{"-style", "fusion", "-reverse", "7", "src"}, {"7", "src"}},
        {{"7", "src", "-style"}, {"7", "src", "-style"}},  // kept without its value
        {{"--style=fusion", "-stylesheet=a.qss", "7", "src"}, {"7", "src"}},
        {{"-qdevel", "-qdebug", "-widgetcount", "-testability", "7"}, {"7"}},
        {{"-plugin=x", "-qwindowtitle=t", "-display=:1", "7"},
         {"-plugin=x", "-qwindowtitle=t", "-display=:1", "7"}},
        {{"-platform=offscreen", "---reverse", "7"}, {"-platform=offscreen", "---reverse", "7"}},
        // The X platform's own, and those Qt reads only while the platform is X's.
        {{"-geometry", "10x10", "-display", ":0", "7"}, {"7"}},
        {{"-title", "t", "-icon", "i", "-name", "n", "-visual", "v", "-nograb", "7"}, {"7"}},
        {{"7", "-geometry"}, {"7"}},
        {{"7", "-display"}, {"7", "-display"}},
        {{"-cmap", "-sync", "7"}, {"-cmap", "-sync", "7"}},
        {{"-geometry", "10x10", "-display", ":0", "7"},
         {"-geometry", "10x10", "-display", ":0", "7"},
         "offscreen"},
        {{"-platform", "offscreen", "-geometry", "1", "7"}, {"-geometry", "1", "7"}},
        {{"-geometry", "1", "-platform", "offscreen", "7"}, {"7"}},
        {{"-platform", "xcb", "-geometry", "1", "7"}, {"7"}, "offscreen"},
        // Each pass takes from what the one before left: the platform's, X's, the core's, the
        // GUI's, the widgets'.
        {{"-style", "-platform", "offscreen", "7", "src"}, {"src"}},
        {{"-qwindowtitle", "-platform", "offscreen", "7"}, {"offscreen", "7"}},
        {{"-session", "-qmljsdebugger", "x", "7", "src"}, {"src"}},
        {{"-style", "-plugin", "x", "7", "src"}, {"x", "7", "src"}},
        {{"-stylesheet", "-style", "x", "7", "src"}, {"src"}},
        {{"-name", "-reverse", "7", "src"}, {"7", "src"}},
        {{"-plugin", "-display", ":1", "7", "src"}, {"src"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TakeToolkitOptions(c.Given, c.Chosen, "xcb").Arguments, c.Kept)
            << c.Given[0] << " " << c.Given[1];
}

// The platform and the X display the command line chooses decide whether there is a window.
TEST(ToolkitOptions, TellThePlatformAndTheDisplayChosen) {
    const TToolkitCommandLine offscreen =
        TakeToolkitOptions({"-platform", "xcb", "-platform", "offscreen", "7"}, "xcb", "xcb");
    EXPECT_EQ(offscreen.Platform, "offscreen");  // the last one counts
    EXPECT_EQ(TakeToolkitOptions({"7"}, "minimal", "xcb").Platform, "minimal");
    EXPECT_EQ(TakeToolkitOptions({"7"}, "", "xcb").Platform, "");
    // Taken as the title's value, it chooses nothing.
    EXPECT_EQ(TakeToolkitOptions({"-qwindowtitle", "-platform", "offscreen"}, "", "xcb").Platform,
              "");

    EXPECT_EQ(TakeToolkitOptions({"-display", ":5", "7"}, "", "xcb").Display, ":5");
    // With Wayland first, Qt ends on X where Wayland's display cannot be opened.
    const TToolkitCommandLine wayland =
        TakeToolkitOptions({"-geometry", "1", "-display", ":5", "7"}, "", "wayland;xcb");
    EXPECT_EQ(wayland.Display, ":5");
    EXPECT_EQ(wayland.Arguments, (std::vector<std::string>{"-geometry", "1", "7"}));
    EXPECT_EQ(TakeToolkitOptions({"-display", ":5", "7"}, "offscreen", "xcb").Display, "");
}
