// The scanners and the key generator as the program runs them: opened from the Tools tab,
// scanning on the application's runtime, and a found host's button opening the session editor.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "tools/tool_open.hpp"
#include "tools/tools_state.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

class ScannerHost : public UiDriver {
  protected:
    ScannerHost()
        : previous_(set_local_address_probe([] {
              return std::optional(std::array<std::uint8_t, 4>{127, 0, 0, 1});
          })) {
        start();
        app().side_tab = SideTab::Tools;
        steps(2);
    }
    ~ScannerHost() override { set_local_address_probe(std::move(previous_)); }
    void pick(ToolKind kind) {
        click("tools.row." + std::to_string(static_cast<int>(kind)));
        away();
        steps(2);
    }

  private:
    LocalAddressProbe previous_;
};

TEST_F(ScannerHost, APortScanRunsOnTheProgramsRuntimeAndFindsTheListener) {
    asio::io_context ctx;
    asio::ip::tcp::acceptor listener(ctx, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = listener.local_endpoint().port();
    pick(ToolKind::PortScanner);
    ASSERT_TRUE(app().tools.port_scan);
    app().tools.port_scan->host = "127.0.0.1";
    app().tools.port_scan->ports = std::to_string(port);
    step();
    click("portscan.scan");
    ASSERT_TRUE(app().tools.port_scan->progress);
    auto progress = app().tools.port_scan->progress;
    ASSERT_TRUE(frames_until([&] { return progress->finished.load(); }));
    step();
    EXPECT_TRUE(drawn("portscan.port." + std::to_string(port)));
}

TEST_F(ScannerHost, TheNetworkScannerStartsOnTheProbedRangeAndItsButtonsOpenTheEditor) {
    pick(ToolKind::NetworkScanner);
    ASSERT_TRUE(app().tools.net_scan);
    EXPECT_EQ(app().tools.net_scan->addresses, "127.0.0.0/24");
    // What a finished scan of a machine with SSH and Remote Desktop open left in the record.
    auto found = std::make_shared<ScanProgress>();
    found->results[asio::ip::make_address("127.0.0.8")] = {22, 3389};
    found->finished = true;
    app().tools.net_scan->progress = found;
    steps(2);
    const struct {
        const char* button;
        std::uint16_t port;
        SessionProtocol protocol;
    } cases[] = {
        {"netscan.ssh.127.0.0.8", 22, SessionProtocol::Ssh},
        {"netscan.rdp.127.0.0.8", 3389, SessionProtocol::Rdp},
    };
    std::string previous_id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        app().editor.reset();
        step();
        click(c.button);
        ASSERT_TRUE(app().editor);
        const Session& s = app().editor->session;
        EXPECT_EQ(s.host, "127.0.0.8");
        EXPECT_EQ(s.name, "127.0.0.8");
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.protocol, c.protocol);
        // Nothing else is filled in: a new session as the user would start it.
        EXPECT_EQ(s.id.size(), 36u);
        EXPECT_NE(s.id, previous_id);
        previous_id = s.id;
        EXPECT_EQ(s.username, "");
        EXPECT_EQ(s.key_path, "");
        EXPECT_EQ(s.group, "");
        EXPECT_EQ(s.auth, AuthMethod::Password);
        EXPECT_TRUE(s.forwards.empty());
        EXPECT_FALSE(s.font_size);
        EXPECT_TRUE(s.rdp_embedded);
        EXPECT_TRUE(s.rdp_fullscreen);
        EXPECT_EQ(s.rdp_width, 1920u);
        EXPECT_EQ(s.rdp_height, 1080u);
        EXPECT_FALSE(s.rdp_store_credential);
        EXPECT_FALSE(app().editor->editing);
        EXPECT_FALSE(app().editor->source);
    }
}

TEST_F(ScannerHost, AKeyIsGeneratedWhileFramesGoOn) {
    pick(ToolKind::KeyGenerator);
    ASSERT_TRUE(app().tools.keygen);
    click("keygen.generate");
    ASSERT_TRUE(frames_until([&] { return app().tools.keygen->result.has_value(); }));
    EXPECT_FALSE(app().tools.keygen->slot);
    EXPECT_TRUE(app().tools.keygen->result->public_key.starts_with("ssh-ed25519 "));
}

}  // namespace
}  // namespace tav::test
