#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/text.hpp"
#include "loopback.hpp"
#include "support/eventually.hpp"
#include "tools/scan.hpp"

namespace {

using namespace std::chrono_literals;
using tav::parse_address_range;
using tav::parse_port_list;
using Ports = std::vector<std::uint16_t>;

TEST(PortList, AcceptedTexts) {
    struct Case {
        const char* text;
        Ports ports;
    } cases[] = {
        {"22, 80;443 80", {22, 80, 443}},
        {"8000-8003,8001", {8000, 8001, 8002, 8003}},
        {"+80", {80}},
        {"65535", {65535}},
        {"1-1", {1}},
        {"+10-+11", {10, 11}},
    };
    for (const auto& c : cases) {
        auto r = parse_port_list(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.ports) << c.text;
    }
}

// A text a parser refuses, and the message it gives.
struct Rejected {
    const char* text;
    const char* message;
};

template <class Parse, std::size_t N>
void expect_rejected(Parse parse, const Rejected (&cases)[N]) {
    for (const auto& c : cases) {
        auto r = parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.message) << c.text;
    }
}

TEST(PortList, RejectedPiecesAreNamed) {
    tav::set_language(tav::Language::English);
    const Rejected cases[] = {
        {"0", "Not a port: 0"},
        {"1-0", "Not a port: 1-0"},
        {"5-3", "Not a port: 5-3"},
        {"65536", "Not a port: 65536"},
        {"-5", "Not a port: -5"},
        {"80-", "Not a port: 80-"},
        {"abc", "Not a port: abc"},
        {"22, ++1", "Not a port: ++1"},
        {"1-70000", "Not a port: 1-70000"},
        {" , ;", "No ports given."},
        {"", "No ports given."},
    };
    expect_rejected(parse_port_list, cases);
    tav::set_language(tav::Language::Indonesian);
    EXPECT_EQ(parse_port_list("x").error(), "Bukan port: x");
    EXPECT_EQ(parse_port_list(";").error(), "Belum ada port.");
    tav::set_language(tav::Language::English);
}

TEST(AddressRange, AcceptedTexts) {
    struct Case {
        const char* text;
        std::size_t count;
        const char* first;
        const char* last;
    } cases[] = {
        {"10.1.2.3/24", 254, "10.1.2.1", "10.1.2.254"},
        {"10.1.2.3/31", 2, "10.1.2.2", "10.1.2.3"},
        {"10.1.2.3/32", 1, "10.1.2.3", "10.1.2.3"},
        {"10.1.0.0/20", 4094, "10.1.0.1", "10.1.15.254"},
        {" 10.1.2.3 / +30 ", 2, "10.1.2.1", "10.1.2.2"},
        {"192.168.1.10-20", 11, "192.168.1.10", "192.168.1.20"},
        {"192.168.1.10 - +20", 11, "192.168.1.10", "192.168.1.20"},
        {"10.0.0.250-10.0.1.5", 12, "10.0.0.250", "10.0.1.5"},
        {"127.0.0.1", 1, "127.0.0.1", "127.0.0.1"},
        {"0.0.0.0-0", 1, "0.0.0.0", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        auto r = parse_address_range(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        ASSERT_EQ(r->size(), c.count) << c.text;
        EXPECT_EQ(r->front().to_string(), c.first) << c.text;
        EXPECT_EQ(r->back().to_string(), c.last) << c.text;
        EXPECT_TRUE(std::is_sorted(r->begin(), r->end())) << c.text;
    }
}

TEST(AddressRange, RejectedTexts) {
    tav::set_language(tav::Language::English);
    const Rejected cases[] = {
        {"10.1.0.0/19", "At most 4096 addresses at a time."},
        {"10.0.0.0-10.0.16.0", "At most 4096 addresses at a time."},
        {"10.1.0.0/15", "Use a prefix from /16 to /32."},
        {"10.1.0.0/33", "Use a prefix from /16 to /32."},
        {"10.1.0.0/x", "Not an address range: 10.1.0.0/x"},
        {" 10.1.0.0/4294967296 ", "Not an address range: 10.1.0.0/4294967296"},
        {"192.168.1.10-9", "Not an address range: 192.168.1.10-9"},
        {"192.168.1.10-256", "Not an address range: 192.168.1.10-256"},
        {"", "Not an address range: "},
        {"   ", "Not an address range: "},
        {"10.01.0.1", "Not an address range: 10.01.0.1"},
        {"10.0.0", "Not an address range: 10.0.0"},
        {"10.0.0.1.2", "Not an address range: 10.0.0.1.2"},
        {"256.0.0.1", "Not an address range: 256.0.0.1"},
        {"host.example", "Not an address range: host.example"},
        {"10.0.0.5-10.0.0.4", "Not an address range: 10.0.0.5-10.0.0.4"},
    };
    expect_rejected(parse_address_range, cases);
}

// A runtime of two threads for the scans, as the application runs them.
class ScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    void TearDown() override {
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }
    static bool wait_finished(tav::ScanProgress& p, std::chrono::seconds limit = 30s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!p.finished.load()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::vector<std::thread> threads_;
};

using tav::test::closed_port;
using tav::test::Listener;

TEST_F(ScanTest, ListenersAreFoundAndClosedPortsAreNot) {
    Listener one, two;
    const std::uint16_t closed = closed_port();
    Ports ports{one.port(), two.port(), closed};
    std::sort(ports.begin(), ports.end());
    tav::ScanTarget target{tav::ScanTarget::Addresses{
        {asio::ip::make_address_v4("127.0.0.61"), asio::ip::make_address_v4("127.0.0.62")}}};
    auto p = tav::start_scan(io_, {}, target, ports, tav::network_probe_timeout);
    EXPECT_EQ(p->total, 6u);
    ASSERT_TRUE(wait_finished(*p));
    EXPECT_EQ(p->done.load(), 6u);
    auto results = p->results_copy();
    // 127.0.0.62 refuses every port (the listeners are bound to 127.0.0.61 only): listed empty.
    ASSERT_EQ(results.size(), 2u);
    Ports open{one.port(), two.port()};
    std::sort(open.begin(), open.end());
    EXPECT_EQ(results[asio::ip::make_address("127.0.0.61")], open);
    EXPECT_EQ(results[asio::ip::make_address("127.0.0.62")], Ports{});
    EXPECT_FALSE(p->error_copy());
}

TEST_F(ScanTest, HostTargetProbesTheFirstResolvedAddressAndIpv6Works) {
    Listener v6("::1");
    auto p = tav::start_scan(io_, {}, {tav::ScanTarget::Host{"::1"}}, {v6.port()},
                             tav::port_probe_timeout);
    EXPECT_EQ(p->total, 1u);
    ASSERT_TRUE(wait_finished(*p));
    auto results = p->results_copy();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->first, asio::ip::make_address("::1"));
    EXPECT_EQ(results.begin()->second, Ports{v6.port()});
}

TEST_F(ScanTest, IPv4SortsBeforeIPv6InResults) {
    tav::ScanProgress::Results r;
    r[asio::ip::make_address("::1")];
    r[asio::ip::make_address("127.0.0.10")];
    r[asio::ip::make_address("127.0.0.9")];
    std::vector<std::string> order;
    for (const auto& [a, _] : r) order.push_back(a.to_string());
    EXPECT_EQ(order, (std::vector<std::string>{"127.0.0.9", "127.0.0.10", "::1"}));
}

TEST_F(ScanTest, UnresolvableHostSetsTheErrorAndFinishesAtOnce) {
    auto p = tav::start_scan(io_, {}, {tav::ScanTarget::Host{"no-such-host.invalid"}}, {22},
                             tav::port_probe_timeout);
    ASSERT_TRUE(wait_finished(*p));
    auto error = p->error_copy();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("no-such-host.invalid: ")) << *error;
    EXPECT_EQ(p->done.load(), 0u);
    EXPECT_TRUE(p->results_copy().empty());
}

TEST_F(ScanTest, StopEndsALargeScanEarlyAndKeepsWhatWasFound) {
    // Every port of 127.0.0.1 belongs to the tests running beside this one (tunnels, sshd):
    // the sweep starts at 127.0.0.3, where nothing but this test's listener waits.
    Listener one("127.0.0.3");
    auto addresses = parse_address_range("127.0.0.3-127.0.15.255").value();
    auto ports = *parse_port_list("1-65535");
    auto p = tav::start_scan(io_, {}, {tav::ScanTarget::Addresses{addresses}}, ports,
                             tav::network_probe_timeout);
    auto found = [&] {
        auto open = p->results_copy()[asio::ip::make_address("127.0.0.3")];
        return std::find(open.begin(), open.end(), one.port()) != open.end();
    };
    ASSERT_TRUE(tav::test::eventually(found, 60s));
    p->stop.store(true);
    ASSERT_TRUE(wait_finished(*p));
    const auto done = p->done.load();
    EXPECT_LT(done, p->total);
    EXPECT_TRUE(found());
    // Nothing changes once finished.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(p->done.load(), done);
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST_F(ScanTest, NeverMoreThanTheLimitOfProbesInFlightAndTimeOutsCountAsDone) {
    // A listener that never accepts and has a queue of one: after the first connections the
    // kernel drops the others' handshakes, so those probes wait for their time-out.
    asio::io_context ctx;
    asio::ip::tcp::acceptor full(ctx);
    full.open(asio::ip::tcp::v4());
    full.bind({asio::ip::make_address("127.0.0.1"), 0});
    full.listen(0);
    const std::uint16_t port = full.local_endpoint().port();
    std::vector<asio::ip::address_v4> same(800, asio::ip::make_address_v4("127.0.0.1"));
    const std::size_t before = open_descriptors();
    auto p = tav::start_scan(io_, {}, {tav::ScanTarget::Addresses{same}}, {port},
                             std::chrono::milliseconds(300));
    std::size_t most = 0;
    while (!p->finished.load()) {
        most = std::max(most, open_descriptors());
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(p->done.load(), 800u);
    EXPECT_GT(most, before + 200) << "the probes did not run side by side";
    EXPECT_LE(most, before + tav::scan_probes_in_flight + 8);
}

}  // namespace
