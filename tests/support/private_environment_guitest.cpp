#include "support/private_environment.h"

#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A program started in the private environment reaches the test's Xvfb and
// nothing else, whatever DISPLAY the test process inherited.
TEST(PrivateEnvironment, WindowsGoToTheTestsOwnDisplay)
{
    ks::test::XvfbDisplay display(640, 480);
    display.Start();
    const std::string other = display.Name() == ":93" ? ":94" : ":93";
    setenv("DISPLAY", other.c_str(), 1);
    ks::test::PrivateEnvironment env;
    env.UseDisplay(display);

    const ks::test::ProgramResult r = env.Run({"sh", "-c", "echo $DISPLAY; xdotool getdisplaygeometry"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, display.Name() + "\n640 480\n");

    env.Set("DISPLAY", other);
    EXPECT_THROW(env.Run({"true"}), ks::test::EnvironmentRefused);
}

}  // namespace
