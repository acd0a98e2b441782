// The network and port scanner windows in headless frames, scanning listeners of the test on
// loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "loopback.hpp"
#include "support/eventually.hpp"
#include "tool_frames.hpp"
#include "tools/scanner_window.hpp"

namespace tav::test {
namespace {

using Ports = std::vector<std::uint16_t>;

TEST(ScannerText, ServiceNamesAndTheOpenPortsText) {
    const struct {
        Ports ports;
        const char* text;
    } cases[] = {
        {{22, 3389}, "22 ssh, 3389 rdp"},
        {{80, 8081}, "80 http, 8081"},
        {{}, "-"},
        {{5985, 5986, 9200, 27017}, "5985 winrm, 5986 winrm, 9200 elasticsearch, 27017 mongodb"},
        {{1, 65535}, "1, 65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(open_ports_text(c.ports), c.text);
    // Every port of the "Common" preset has a name.
    auto common = parse_port_list(kCommonPorts).value();
    EXPECT_EQ(common.size(), 24u);
    for (auto p : common) EXPECT_FALSE(service_name(p).empty()) << p;
}

// Both windows drawn every frame, on a runtime of two threads like the application's.
class ScannerFrames : public ToolFrames {
  protected:
    ScannerFrames() {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~ScannerFrames() override {
        for (auto* p : {net ? net->progress.get() : nullptr, port ? port->progress.get() : nullptr})
            if (p) p->stop.store(true);
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }
    void draw() override {
        netscan_tool(net, io_, gui, actions);
        portscan_tool(port, io_, gui);
    }
    bool net_finished() { return net->progress && net->progress->finished.load(); }
    bool port_finished() { return port->progress && port->progress->finished.load(); }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::vector<std::thread> threads_;
    GuiHandle gui;
    std::vector<ToolAction> actions;
    std::optional<NetScanState> net;
    std::optional<PortScanState> port;
};

TEST_F(ScannerFrames, TheNetworkScannerListsMachinesThatAnsweredAndTheirOpenPorts) {
    Listener one, two;
    const std::uint16_t closed = closed_port();
    net.emplace();
    net->addresses = "127.0.0.61-62";
    net->ports = fmt::format("{},{};{}", one.port(), closed, two.port());
    steps(2);
    EXPECT_FALSE(drawn("scan.progress"));
    click("netscan.scan");
    ASSERT_TRUE(net->progress);
    EXPECT_EQ(net->progress->total, 6u);
    ASSERT_TRUE(frames_until([&] { return net_finished(); }));
    EXPECT_TRUE(drawn("netscan.scan"));
    EXPECT_TRUE(drawn("scan.progress"));
    EXPECT_FALSE(net->error);
    // 127.0.0.62 refuses every port (the listeners are bound to 127.0.0.61 alone): listed too.
    EXPECT_TRUE(drawn("netscan.row.127.0.0.61"));
    EXPECT_TRUE(drawn("netscan.row.127.0.0.62"));
    auto results = net->progress->results_copy();
    Ports open{one.port(), two.port()};
    std::sort(open.begin(), open.end());
    EXPECT_EQ(results[asio::ip::make_address("127.0.0.61")], open);
    EXPECT_EQ(results[asio::ip::make_address("127.0.0.62")], Ports{});
    EXPECT_FALSE(drawn("netscan.ssh.127.0.0.61"));
    EXPECT_EQ(net->progress->done.load(), 6u);
}

TEST_F(ScannerFrames, StopEndsTheScanEarlyAndTheButtonWaitsForTheEnd) {
    // Every port of 127.0.0.1 belongs to the tests running beside this one: the sweep starts at
    // 127.0.0.3, and is far too large to end by itself during the test.
    Listener mine("127.0.0.3");
    net.emplace();
    net->addresses = "127.0.0.3-127.0.15.255";
    net->ports = fmt::format("1-1000,{}", mine.port());  // over three million probes
    step();
    click("netscan.scan");
    ASSERT_TRUE(net->progress);
    auto progress = net->progress;
    ASSERT_TRUE(frames_until([&] {
        auto r = progress->results_copy()[asio::ip::make_address("127.0.0.3")];
        return std::find(r.begin(), r.end(), mine.port()) != r.end() || progress->finished;
    }));
    ASSERT_FALSE(progress->finished.load());
    EXPECT_TRUE(drawn("netscan.stop"));
    EXPECT_FALSE(drawn("netscan.scan"));
    click("netscan.stop");
    EXPECT_TRUE(progress->stop.load());
    ASSERT_TRUE(frames_until([&] { return progress->finished.load(); }));
    EXPECT_TRUE(drawn("netscan.scan"));
    EXPECT_LT(progress->done.load(), progress->total);
    EXPECT_TRUE(drawn("netscan.row.127.0.0.3"));  // what was found stays
    EXPECT_EQ(net->progress, progress);
}

TEST_F(ScannerFrames, FormErrorsStartNothingAndKeepThePreviousScan) {
    net.emplace();
    auto previous = std::make_shared<ScanProgress>();
    previous->results[asio::ip::make_address("127.0.0.9")] = {};
    previous->finished = true;
    net->progress = previous;
    const struct {
        const char* addresses;
        const char* ports;
        const char* error;
    } cases[] = {
        {"", "22", "Not an address range: "},
        {"  ", "22", "Not an address range: "},
        {"10.1.0.0/15", "22", "Use a prefix from /16 to /32."},
        {"10.1.0.0/19", "22", "At most 4096 addresses at a time."},
        {"10.01.0.1", "22", "Not an address range: 10.01.0.1"},
        {"127.0.0.1", "abc", "Not a port: abc"},
        {"127.0.0.1", " , ;", "No ports given."},
        {"127.0.0.1", "", "No ports given."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addresses);
        net->addresses = c.addresses;
        net->ports = c.ports;
        step();
        click("netscan.scan");
        ASSERT_TRUE(net->error);
        EXPECT_EQ(*net->error, c.error);
        EXPECT_EQ(net->progress, previous);
        EXPECT_TRUE(drawn("netscan.row.127.0.0.9"));
    }
}

TEST_F(ScannerFrames, SshAndRdpButtonsAskForNewSessions) {
    net.emplace();
    auto found = std::make_shared<ScanProgress>();
    found->results[asio::ip::make_address("127.0.0.5")] = {22, 80, 3389};
    found->results[asio::ip::make_address("127.0.0.6")] = {3389};
    found->results[asio::ip::make_address("127.0.0.7")] = {};
    found->finished = true;
    net->progress = found;
    steps(2);
    EXPECT_TRUE(drawn("netscan.ssh.127.0.0.5"));
    EXPECT_TRUE(drawn("netscan.rdp.127.0.0.5"));
    EXPECT_FALSE(drawn("netscan.ssh.127.0.0.6"));
    EXPECT_TRUE(drawn("netscan.rdp.127.0.0.6"));
    EXPECT_FALSE(drawn("netscan.ssh.127.0.0.7"));
    EXPECT_FALSE(drawn("netscan.rdp.127.0.0.7"));
    click("netscan.ssh.127.0.0.5");
    click("netscan.rdp.127.0.0.6");
    ASSERT_EQ(actions.size(), 2u);
    auto* ssh = std::get_if<tool_action::NewSession>(&actions[0]);
    ASSERT_NE(ssh, nullptr);
    EXPECT_EQ(ssh->host, "127.0.0.5");
    EXPECT_EQ(ssh->port, 22);
    EXPECT_FALSE(ssh->rdp);
    auto* rdp = std::get_if<tool_action::NewSession>(&actions[1]);
    ASSERT_NE(rdp, nullptr);
    EXPECT_EQ(rdp->host, "127.0.0.6");
    EXPECT_EQ(rdp->port, 3389);
    EXPECT_TRUE(rdp->rdp);
}

TEST_F(ScannerFrames, ThePortScannerListsOnlyTheOpenPorts) {
    Listener one, two;
    Listener v6("::1");
    const struct {
        const char* host;
        Listener* a;
        Listener* b;  // none: only `a` listens there
        std::uint16_t closed;
    } cases[] = {
        {" 127.0.0.61 ", &one, &two, closed_port()},  // probed directly
        {"::1", &v6, nullptr, closed_port("::1")},    // through the name lookup
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        port.emplace();
        port->host = c.host;
        port->ports = c.b ? fmt::format("{} {} {}", c.a->port(), c.b->port(), c.closed)
                          : fmt::format("{},{}", c.a->port(), c.closed);
        step();
        click("portscan.scan");
        ASSERT_TRUE(port->progress);
        ASSERT_TRUE(frames_until([&] { return port_finished(); }));
        EXPECT_FALSE(port->error);
        EXPECT_FALSE(port->progress->error_copy());
        EXPECT_TRUE(drawn("portscan.port." + std::to_string(c.a->port())));
        if (c.b) {
            EXPECT_TRUE(drawn("portscan.port." + std::to_string(c.b->port())));
        }
        EXPECT_FALSE(drawn("portscan.port." + std::to_string(c.closed)));
        EXPECT_TRUE(drawn("portscan.scan"));
    }
}

TEST_F(ScannerFrames, ThePortScannerFormHostPresetsAndFailures) {
    port.emplace();
    step();
    EXPECT_EQ(port->ports, "1-1024");  // an empty field is filled again
    port->ports.clear();
    step();
    EXPECT_EQ(port->ports, "1-1024");

    const std::pair<const char*, std::string_view> presets[] = {
        {"portscan.preset.0", kCommonPorts},
        {"portscan.preset.2", "1-65535"},
        {"portscan.preset.1", "1-1024"},
    };
    for (const auto& [key, text] : presets) {
        click(key);
        EXPECT_EQ(port->ports, text);
    }

    // Scan stays disabled while the host holds only blanks.
    port->host = " \t ";
    step();
    click("portscan.scan");
    EXPECT_FALSE(port->progress);

    port->host = "127.0.0.1";
    port->ports = "0";
    step();
    click("portscan.scan");
    EXPECT_EQ(port->error, "Not a port: 0");
    EXPECT_FALSE(port->progress);

    // A name that does not resolve: the record's error, nothing probed, Scan again.
    port->host = "no-such-host.invalid";
    port->ports = "22";
    step();
    click("portscan.scan");
    EXPECT_FALSE(port->error);
    ASSERT_TRUE(frames_until([&] { return port_finished(); }));
    auto error = port->progress->error_copy();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("no-such-host.invalid: ")) << *error;
    EXPECT_EQ(port->progress->done.load(), 0u);
    EXPECT_TRUE(drawn("portscan.scan"));
}

TEST_F(ScannerFrames, ClosingAWindowStopsItsScan) {
    port.emplace();
    port->host = "127.0.0.3";
    port->ports = "1-65535";
    step();
    click("portscan.scan");
    ASSERT_TRUE(port->progress);
    auto progress = port->progress;
    ImGuiWindow* w = ImGui::FindWindowByName("###tool10");
    ASSERT_NE(w, nullptr);
    click_close(w);
    EXPECT_FALSE(port);
    EXPECT_TRUE(progress->stop.load());
    ASSERT_TRUE(eventually([&] { return progress->finished.load(); }, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace tav::test
