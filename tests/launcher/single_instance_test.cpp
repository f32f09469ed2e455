/*
 * CSingleInstance holds a lock file, and a second instance on the same path sees another one
 * running until the first is destroyed. The path lies under XDG_RUNTIME_DIR, or under
 * XDG_CACHE_HOME when that is unset. A lock file that cannot be opened does not stop the launcher.
 */
#include "single_instance.h"

#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

using ks::launcher::CSingleInstance;

namespace {

TEST(SingleInstance, SecondLauncherIsRefusedUntilTheFirstEnds)
{
    const std::string path = CSingleInstance::LockPath();
    EXPECT_EQ(path, std::string(std::getenv("XDG_RUNTIME_DIR")) + "/Tessaline.lock");
    {
        CSingleInstance first(path);
        ASSERT_FALSE(first.AnotherIsRunning());
        CSingleInstance second(path);
        EXPECT_TRUE(second.AnotherIsRunning());
    }
    CSingleInstance third(path);
    EXPECT_FALSE(third.AnotherIsRunning());
}

TEST(SingleInstance, LockFileInTheCacheWithoutARuntimeFolder)
{
    // This changes the environment of this process for any test that follows.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(CSingleInstance::LockPath(), std::string(std::getenv("XDG_CACHE_HOME")) + "/Tessaline.lock");
}

TEST(SingleInstance, UnusableLockFileLetsTheLauncherRun)
{
    CSingleInstance instance(ks::test::MakeTempDir("run") + "/missing/Tessaline.lock");
    EXPECT_FALSE(instance.AnotherIsRunning());
}

}  // namespace
