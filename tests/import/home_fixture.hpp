#pragma once
// Import tests that look through the user's folders: a home and a configuration folder of the
// test's own, and PuTTY's folder variables unset.

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tav::test {

class ImportHomeTest : public ::testing::Test {
  protected:
    TempDir home_;
    TempDir xdg_;
    ScopedEnv home_env_{"HOME", home_.path().c_str()};
    ScopedEnv xdg_env_{"XDG_CONFIG_HOME", xdg_.path().c_str()};
    ScopedEnv putty_dir_{"PUTTYDIR", nullptr};
    ScopedEnv putty_sessions_{"PUTTYSESSIONS", nullptr};
};

}  // namespace tav::test
