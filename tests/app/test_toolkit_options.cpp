// The toolkit's options taken from the command line of a run without a display, as Qt takes
// them from a window's (measured against Qt 6's application object).
#include <gtest/gtest.h>

#include "app/ToolkitOptions.h"

TEST(ToolkitOptions, AreTakenAsQtTakesThem) {
    using TArguments = std::vector<std::string>;
    const struct {
        TArguments Given;
        TArguments Kept;
    } cases[] = {
        {{"7", "src"}, {"7", "src"}},
        {{"-platform", "offscreen", "7", "src"}, {"7", "src"}},
        {{"--platform", "minimal", "7", "src"}, {"7", "src"}},
        {{"7", "src", "-platformtheme"}, {"7", "src"}},  // taken even without its value
        {{"-style", "fusion", "-reverse", "7", "src"}, {"7", "src"}},
        {{"7", "src", "-style"}, {"7", "src", "-style"}},  // kept without its value
        {{"--style=fusion", "-stylesheet=a.qss", "7", "src"}, {"7", "src"}},
        {{"-geometry", "10x10", "-display", ":0", "7"},
         {"-geometry", "10x10", "-display", ":0", "7"}},
        {{"-platform=offscreen", "---reverse", "7"}, {"-platform=offscreen", "---reverse", "7"}},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutToolkitOptions(c.Given), c.Kept) << c.Given[0];
}
