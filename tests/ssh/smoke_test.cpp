#include <gtest/gtest.h>

#include "harness.hpp"

namespace tav::test {

TEST(SshSmoke, KeyLoginShellEcho) {
    SshdFixture sshd;
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    auto key = sshd.make_client_key("ed25519");
    TaskHarness h;
    h.start(sshd_session(sshd, AuthMethod::Key, key.private_key.string()));
    ASSERT_TRUE(h.wait_shell_ready()) << h.failed().value_or("no failure") << "\n" << sshd.log();
    h.type("echo tav-$((6*7))\n");
    EXPECT_TRUE(h.wait_output("tav-42")) << h.output();
    h.type("exit 3\n");
    ASSERT_TRUE(h.wait_end());
    ASSERT_TRUE(h.exited());
    EXPECT_EQ(h.exited()->code, 3u);
}

}  // namespace tav::test
