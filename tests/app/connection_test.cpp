// A whole SSH tab against a real sshd on 127.0.0.1: the host-key question reaches the tab,
// the shell comes up, typed bytes go out and the output reaches the terminal; destroying the
// application ends the connection.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/windows.hpp"
#include "app_fixture.hpp"
#include "support/sshd_fixture.hpp"

namespace tav::test {
namespace {

class Connection : public AppTest {
  protected:
    Connection() { start(); }

    bool connections_drop_to(int n) {
        for (int i = 0; i < 3000; ++i) {
            if (sshd.established_connections() == n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    SshdFixture sshd;
};

TEST_F(Connection, AKeyLoginOpensAWorkingTerminal) {
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const KeyPair key = sshd.make_client_key("ed25519");
    Session s = sshd_session(sshd, AuthMethod::Key, key.private_key.string());
    s.id = "conn-test";
    s.name = "sshd";
    connect_now(app(), s, TabPlacement::Append, 0, gui);
    ASSERT_EQ(app().tabs.size(), 1u);

    // A server never seen before asks first; the question covers the central area.
    ASSERT_TRUE(frames_until([&] { return app().tabs[0].host_key_question != nullptr; }))
        << app().tabs[0].status.text;
    EXPECT_EQ(app().tabs[0].status,
              TabStatus::connecting("Waiting for you to check the host key…"));
    EXPECT_TRUE(dialog_open(app()));
    EXPECT_FALSE(app().tabs[0].host_key_question->changed);
    app().tabs[0].host_key_question->reply.send(HostKeyAnswer::ConnectOnce);
    app().tabs[0].host_key_question.reset();

    ASSERT_TRUE(frames_until([&] { return app().tabs[0].status.is_connected(); }))
        << app().tabs[0].status.text;
    EXPECT_EQ(sshd.established_connections(), 1);

    const std::string command = "echo tav-$((6*7))\n";
    app().tabs[0].link->commands.send(
        ssh_cmd::Input{std::vector<std::uint8_t>(command.begin(), command.end())});
    EXPECT_TRUE(frames_until([&] { return screen_shows(app().tabs[0], "tav-42"); }));

    // Closing the window: the runtime goes first and takes the connection with it.
    stop();
    EXPECT_TRUE(connections_drop_to(0));
}

TEST_F(Connection, ClosingTheTabEndsTheConnection) {
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const KeyPair key = sshd.make_client_key("ed25519");
    Session s = sshd_session(sshd, AuthMethod::Key, key.private_key.string());
    s.id = "conn-close";
    s.name.clear();
    connect_now(app(), s, TabPlacement::Append, 0, gui);
    ASSERT_TRUE(frames_until([&] { return app().tabs[0].host_key_question != nullptr; }));
    app().tabs[0].host_key_question->reply.send(HostKeyAnswer::ConnectOnce);
    app().tabs[0].host_key_question.reset();
    ASSERT_TRUE(frames_until([&] { return app().tabs[0].status.is_connected(); }));
    // The title is the label: no name, so user@host.
    EXPECT_EQ(app().tabs[0].title, sshd.user() + "@127.0.0.1");

    app().pending_close = PendingClose{0, true};
    frame();
    EXPECT_TRUE(app().tabs.empty());
    EXPECT_TRUE(connections_drop_to(0));
}

}  // namespace
}  // namespace tav::test
