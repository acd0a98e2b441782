// The readers of /proc and /sys and of the id lists, the memory cells, and the table order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.hpp"
#include "tools/proc_tables.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

// A /proc/<pid>/stat line with the given fields and plausible others.
std::string stat_line(const std::string& pid, const std::string& name, char state,
                      std::uint64_t start, long rss) {
    return fmt::format(
        "{} ({}) {} 1 {} {} 0 -1 4194560 1234 0 5 0 10 20 0 0 20 0 1 0 {} 9000000 {} "
        "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
        pid, name, state, pid, pid, start, rss);
}

TEST(ProcStat, NamesWithSpacesAndParenthesesAndBadLines) {
    const struct {
        std::string line;
        std::optional<std::string> name;  // none: refused
        char state = '?';
        std::uint64_t start = 0;
        std::uint64_t rss = 0;
    } cases[] = {
        {stat_line("1234", "bash", 'S', 5555, 812), "bash", 'S', 5555, 812},
        {stat_line("42", "Web Content", 'R', 7, 1), "Web Content", 'R', 7, 1},
        {stat_line("42", "a (b) c", 'S', 8, 2), "a (b) c", 'S', 8, 2},
        {stat_line("42", ") (", 'Z', 9, 0), ") (", 'Z', 9, 0},
        {stat_line("42", "", 'I', 10, 0), "", 'I', 10, 0},
        {stat_line("42", "neg", 'S', 11, -3), "neg", 'S', 11, 0},  // rss is signed in the kernel
        {"42 (short) S 1 2 3\n", std::nullopt},
        {"42 no parentheses S 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3\n", std::nullopt},
        {stat_line("x2", "bad pid", 'S', 1, 1), std::nullopt},
        {stat_line("42", "bad", 'S', 1, 1).replace(0, 0, ")"), std::nullopt},
        {"", std::nullopt},
        {"42 (x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto st = parse_proc_stat(c.line);
        ASSERT_EQ(st.has_value(), c.name.has_value());
        if (!st) continue;
        EXPECT_EQ(st->name, *c.name);
        EXPECT_EQ(st->state, c.state);
        EXPECT_EQ(st->start_time, c.start);
        EXPECT_EQ(st->rss_pages, c.rss);
    }
}

TEST(ProcStat, OurOwnProcessReadsBack) {
    auto rows = read_processes("/");
    auto self = std::find_if(rows.begin(), rows.end(),
                             [](const ProcessRow& r) { return r.pid == ::getpid(); });
    ASSERT_NE(self, rows.end());
    EXPECT_EQ(self->stat.name, "test_tools");
    EXPECT_GT(self->rss_kib, 0u);
    EXPECT_EQ(process_start_time("/", ::getpid()), self->stat.start_time);
    EXPECT_FALSE(process_start_time("/", 0));
}

TEST(MemoryCells, WrittenAndRead) {
    const struct {
        std::uint64_t kib;
        const char* text;
    } written[] = {{0, "0 K"}, {999, "999 K"}, {1000, "1,000 K"}, {1234567, "1,234,567 K"}};
    for (const auto& c : written) {
        EXPECT_EQ(memory_text(c.kib), c.text);
        EXPECT_EQ(parse_mem_usage(c.text), c.kib);
    }
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } read[] = {
        {"12,345 K", 12345},
        {"12.345 K", 12345},
        {"12\u00A0345 k", 12345},
        {"  7 K ", 7},
        {"1234", 1234},
        {"12,345", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"K", std::nullopt},
        {"1x K", std::nullopt},
        {"12 MB", std::nullopt},
        {"99999999999999999999", std::nullopt},  // past 64 bits
        {"18446744073709551615", 18446744073709551615ull},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_mem_usage(c.text), c.value);
    }
}

TEST(ProcNet, LinesOfBothFamilies) {
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  "
        "      0 12345 1 0000000000000000 100 0 0 10 0\n"
        "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0  "
        "      0 777 1 0000000000000000 100 0 0 10 0\n"
        "   2: 0100007F:A000 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000  "
        "      0 888 1 0000000000000000 20 4 30 10 -1\n"
        "   3: garbage\n"
        "   4: 0100007G:0016 00000000:0000 0A 0 0 0 0 0 99\n";
    const auto v4 = parse_proc_net(tcp, false);
    ASSERT_EQ(v4.size(), 3u);
    EXPECT_EQ(v4[0].address, "127.0.0.1");
    EXPECT_EQ(v4[0].port, 8080);
    EXPECT_EQ(v4[0].state, 0x0A);
    EXPECT_EQ(v4[0].inode, 12345u);
    EXPECT_EQ(v4[1].address, "0.0.0.0");
    EXPECT_EQ(v4[1].port, 22);
    EXPECT_EQ(v4[2].state, 0x01);

    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st "
        "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:0016 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000     0        0 4242 1 0000000000000000 100 0 0 "
        "10 0\n"
        "   1: 0000000000000000FFFF00000100007F:0050 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000     0        0 4343 1 0000000000000000 100 0 0 "
        "10 0\n"
        "   2: 00000000000000000000000000000000:1BB0 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 00:00000000 00000000     0        0 4444 2 0000000000000000 0\n"
        "   3: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  "
        "      0 12345 1\n";  // an IPv4 address in the IPv6 table: refused
    const auto v6 = parse_proc_net(tcp6, true);
    ASSERT_EQ(v6.size(), 3u);
    EXPECT_EQ(v6[0].address, "::1");
    EXPECT_EQ(v6[0].port, 22);
    EXPECT_EQ(v6[0].inode, 4242u);
    EXPECT_EQ(v6[1].address, "::ffff:127.0.0.1");
    EXPECT_EQ(v6[1].port, 80);
    EXPECT_EQ(v6[2].address, "::");
    EXPECT_EQ(v6[2].port, 7088);
    EXPECT_EQ(v6[2].state, 0x07);
    EXPECT_TRUE(parse_proc_net("", true).empty());
}

// A socket of ours, closed at the end.
struct Socket {
    int fd;
    ~Socket() { ::close(fd); }
};

std::uint16_t bound_port(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

TEST(Ports, ListenersOfThisProcessAppearWithItsPid) {
    Socket tcp{::socket(AF_INET, SOCK_STREAM, 0)};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(tcp.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(tcp.fd, 4), 0);
    const std::uint16_t tcp_port = bound_port(tcp.fd);

    Socket udp{::socket(AF_INET6, SOCK_DGRAM, 0)};
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(udp.fd, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    const std::uint16_t udp_port = bound_port(udp.fd);

    // A bound TCP socket that does not listen is not a listening port.
    Socket quiet{::socket(AF_INET, SOCK_STREAM, 0)};
    a.sin_port = 0;
    ASSERT_EQ(::bind(quiet.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::uint16_t quiet_port = bound_port(quiet.fd);

    std::vector<PortRow> rows;
    auto find = [&](const char* proto, const char* address, std::uint16_t port) {
        return std::find_if(rows.begin(), rows.end(), [&](const PortRow& r) {
            return r.proto == proto && r.address == address && r.port == port;
        });
    };
    // The kernel hands its socket tables out a page at a time; a socket another test opens or
    // closes meanwhile can make one reading skip a line, so a missing listener is read again.
    for (int reading = 0; reading < 3; ++reading) {
        rows = read_ports("/");
        if (find("TCP", "127.0.0.1", tcp_port) != rows.end() &&
            find("UDP", "::1", udp_port) != rows.end())
            break;
    }
    for (auto it : {find("TCP", "127.0.0.1", tcp_port), find("UDP", "::1", udp_port)}) {
        ASSERT_NE(it, rows.end());
        EXPECT_EQ(it->pid, ::getpid());
        EXPECT_EQ(it->process, "test_tools");
        EXPECT_EQ(it->start_time, process_start_time("/", ::getpid()));
    }
    EXPECT_EQ(find("TCP", "127.0.0.1", quiet_port), rows.end());
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const PortRow& x, const PortRow& y) {
        return std::tie(x.proto, x.port) < std::tie(y.proto, y.port);
    }));
}

// A small /sys tree and id lists under a test root.
class FakeSys : public ::testing::Test {
  protected:
    void file(const fs::path& rel, const std::string& text) {
        fs::create_directories((dir.path() / rel).parent_path());
        write_text(dir.path() / rel, text);
    }
    // A device folder with its attribute files, each a name and its content.
    void device(const fs::path& rel_dev,
                std::initializer_list<std::pair<const char*, const char*>> attributes) {
        for (const auto& [name, text] : attributes) file(rel_dev / name, text);
    }
    void driver(const fs::path& rel_dev, const std::string& name) {
        fs::create_directories(dir.path() / "sys/bus/drivers" / name);
        fs::create_directories(dir.path() / rel_dev);
        fs::create_symlink(dir.path() / "sys/bus/drivers" / name, dir.path() / rel_dev / "driver");
    }
    TempDir dir;
};

constexpr const char* kPciList =
    "# pci.ids\n"
    "8086  Intel Corporation\n"
    "\t1234  Fancy Graphics\n"
    "\t\t8086 0001  A subsystem\n"
    "10ec  Realtek Semiconductor Co., Ltd.\r\n"
    "\t8168  RTL8111 Ethernet\r\n"
    "C 02  Network controller\n"
    "\t00  Ethernet controller\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";
constexpr const char* kUsbList =
    "046d  Logitech, Inc.\n"
    "\tc52b  Unifying Receiver\n"
    "1d6b  Linux Foundation\n"
    "\t0002  2.0 root hub\n"
    "C 03  Human Interface Device\n"
    "C 09  Hub\n"
    "HID 00  None\n"
    "L 0001  Arabic\n";

TEST_F(FakeSys, IdListsGiveVendorsDevicesAndClasses) {
    const IdNames pci = IdNames::parse(kPciList);
    EXPECT_EQ(pci.vendor(0x8086), "Intel Corporation");
    EXPECT_EQ(pci.device(0x8086, 0x1234), "Fancy Graphics");
    EXPECT_EQ(pci.device(0x10ec, 0x8168), "RTL8111 Ethernet");
    EXPECT_EQ(pci.device_class(0x03), "Display controller");
    EXPECT_FALSE(pci.device(0x8086, 0x0001));  // a subsystem line is no device
    EXPECT_FALSE(pci.vendor(0x1d6b));
    const IdNames usb = IdNames::parse(kUsbList);
    EXPECT_EQ(usb.device_class(0x09), "Hub");
    EXPECT_FALSE(usb.device_class(0x00));  // "HID 00" is another list
    EXPECT_EQ(usb.device(0x1d6b, 0x0002), "2.0 root hub");
}

TEST_F(FakeSys, PciAndUsbDevicesWithTheirDrivers) {
    const std::string pci = "sys/bus/pci/devices/";
    device(pci + "0000:00:02.0",
           {{"vendor", "0x8086\n"}, {"device", "0x1234\n"}, {"class", "0x030000\n"}});
    driver(pci + "0000:00:02.0", "i915");
    device(pci + "0000:03:00.0",
           {{"vendor", "0x10ec\n"}, {"device", "0x8168\n"}, {"class", "0x020000\n"}});
    // Unknown to the list; then one that is not a device.
    device(pci + "0000:04:00.0", {{"vendor", "0xabcd\n"}, {"device", "0x0042\n"}});
    device(pci + "0000:05:00.0", {{"vendor", "junk\n"}});
    const std::string usb = "sys/bus/usb/devices/";
    device(usb + "usb1",
           {{"idVendor", "1d6b\n"}, {"idProduct", "0002\n"}, {"bDeviceClass", "09\n"}});
    driver(usb + "usb1", "usb");
    device(usb + "1-1",
           {{"idVendor", "046d\n"}, {"idProduct", "c52b\n"}, {"bDeviceClass", "00\n"}});
    device(usb + "1-1/1-1:1.0", {{"bInterfaceClass", "03\n"}});
    driver(usb + "1-1/1-1:1.0", "usbhid");
    // Not in the list: the device's own strings.
    device(usb + "1-2", {{"idVendor", "0bda\n"},
                         {"idProduct", "8153\n"},
                         {"manufacturer", "Realtek\n"},
                         {"product", "USB 10/100/1000 LAN\n"}});

    const auto rows = read_devices(dir.path(), IdNames::parse(kPciList), IdNames::parse(kUsbList));
    struct Want {
        const char* cls;
        const char* name;
        const char* maker;
        std::optional<std::string> driver;
    };
    const std::vector<Want> want = {
        // by class, then name, whatever their case
        {"", "abcd:0042", "abcd", std::nullopt},
        {"", "USB 10/100/1000 LAN", "Realtek", std::nullopt},
        {"Display controller", "Fancy Graphics", "Intel Corporation", "i915"},
        {"Hub", "2.0 root hub", "Linux Foundation", "usb"},
        {"Human Interface Device", "Unifying Receiver", "Logitech, Inc.", "usbhid"},
        {"Network controller", "RTL8111 Ethernet", "Realtek Semiconductor Co., Ltd.", std::nullopt},
    };
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].device_class, want[i].cls);
        EXPECT_EQ(rows[i].name, want[i].name);
        EXPECT_EQ(rows[i].manufacturer, want[i].maker);
        EXPECT_EQ(rows[i].driver, want[i].driver);
    }
    EXPECT_TRUE(read_devices(dir.path() / "missing", {}, {}).empty());
}

TEST(TableOrder, IsAStrictWeakOrderingWithNumbersFirst) {
    const std::vector<std::string> cells = {"2",   "10",  "1a", "2",      "12,345 K", "9,876 K",
                                            "abc", "ABD", "",   "Émile",  "émile",    "0",
                                            " 5 ", "b",   "B",  "1,000 K"};
    auto less = [](const std::string& a, const std::string& b) { return cell_less(a, b); };
    auto equiv = [&](const std::string& a, const std::string& b) {
        return !less(a, b) && !less(b, a);
    };
    for (const auto& a : cells) {
        EXPECT_FALSE(less(a, a)) << a;
        for (const auto& b : cells) {
            if (less(a, b)) {
                EXPECT_FALSE(less(b, a)) << a << " / " << b;
            }
            for (const auto& c : cells) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a << b << c;
                }
                if (equiv(a, b) && equiv(b, c)) {
                    EXPECT_TRUE(equiv(a, c)) << a << b << c;
                }
            }
        }
    }
    const struct {
        const char* a;
        const char* b;
    } before[] = {{"2", "10"}, {"9,876 K", "12,345 K"}, {"10", "1a"},
                  {"2", "1a"}, {"1,000 K", "abc"},      {"", "a"},
                  {"a", "B"},  {"abc", "ABD"},          {"abc", "abcd"}};
    for (const auto& c : before) {
        EXPECT_TRUE(cell_less(c.a, c.b)) << c.a << " < " << c.b;
        EXPECT_FALSE(cell_less(c.b, c.a)) << c.b << " < " << c.a;
    }
    EXPECT_TRUE(equiv("Émile", "émile"));
    EXPECT_TRUE(equiv("b", "B"));

    // Rows: a missing cell counts as empty; descending reverses.
    const std::vector<std::string> shortrow = {"x"};
    const std::vector<std::string> longrow = {"x", "a"};
    EXPECT_TRUE(compare_table_rows(1, true, shortrow, longrow));
    EXPECT_FALSE(compare_table_rows(1, false, shortrow, longrow));
    EXPECT_TRUE(compare_table_rows(1, false, longrow, shortrow));
}

}  // namespace
}  // namespace tav::test
