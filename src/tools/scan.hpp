#pragma once
// The scan engine behind the network and port scanners: one TCP connection attempt per address
// and port, at most 256 at once, each under a short time-out, recorded in a progress record that
// the scanner window reads every frame. Also the parsers of the scanner forms' port lists and
// address ranges.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>

#include "base/repaint.hpp"

namespace tav {

inline constexpr std::size_t scan_probes_in_flight = 256;
inline constexpr std::chrono::milliseconds network_probe_timeout{600};
inline constexpr std::chrono::milliseconds port_probe_timeout{800};
inline constexpr std::size_t max_scan_addresses = 4096;

// What a scan probes: IPv4 addresses in the order given, or one host text (a name, or an
// address that is not IPv4) of which the first address it resolves to is probed.
struct ScanTarget {
    struct Addresses {
        std::vector<asio::ip::address_v4> list;
    };
    struct Host {
        std::string text;
    };
    std::variant<Addresses, Host> value;
};

// The record of one scan, shared by the window, the scan task and every probe.
struct ScanProgress {
    // An address is listed once it answered a probe, with its open ports ascending (empty for a
    // machine that only refused). IPv4 sorts before IPv6, each in numeric order.
    using Results = std::map<asio::ip::address, std::vector<std::uint16_t>>;

    std::mutex results_mutex;
    Results results;
    std::mutex error_mutex;
    std::optional<std::string> error;  // the host name could not be resolved
    std::uint64_t total = 0;           // probes planned; fixed when the record is made
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};

    Results results_copy() {
        std::lock_guard lock(results_mutex);
        return results;
    }
    std::optional<std::string> error_copy() {
        std::lock_guard lock(error_mutex);
        return error;
    }
};

// Ports separated by spaces, commas or semicolons; "a-b" is a range. Ascending, each once; the
// error text is in the current language.
std::expected<std::vector<std::uint16_t>, std::string> parse_port_list(std::string_view text);

// One IPv4 address, "a.b.c.d/p" (p from 16 to 32; network and broadcast left out up to /30),
// "a.b.c.d-e" (last octet) or "a.b.c.d-w.x.y.z". Ascending, at most 4096; the error text is in
// the current language.
std::expected<std::vector<asio::ip::address_v4>, std::string> parse_address_range(
    std::string_view text);

// One IPv4 address in dotted decimal (four numbers 0..255, no leading zeros, at most 15
// characters); none for anything else.
std::optional<asio::ip::address_v4> parse_dotted_ipv4(std::string_view text);

// Makes the record and starts the scan on the io_context; returns at once. Nothing waits for
// the scan: set `stop` to end it early.
std::shared_ptr<ScanProgress> start_scan(asio::io_context& io, GuiHandle gui, ScanTarget target,
                                         std::vector<std::uint16_t> ports,
                                         std::chrono::milliseconds timeout);

}  // namespace tav
