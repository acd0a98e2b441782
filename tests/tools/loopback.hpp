#pragma once
// Listeners of a test on loopback, and ports found closed there. Tests beside this one listen
// on 127.0.0.1 and take free ports there at any moment: a port found closed on it could be
// theirs by the time it is probed. A test's own machine is an address nobody else uses.

#include <cstdint>

#include <asio.hpp>

namespace tav::test {

constexpr const char* kOwnAddress = "127.0.0.61";

// A listener the test owns on a free port of the given loopback address.
struct Listener {
    asio::io_context ctx;
    asio::ip::tcp::acceptor acceptor;
    explicit Listener(const char* address = kOwnAddress)
        : acceptor(ctx, {asio::ip::make_address(address), 0}) {}
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

inline std::uint16_t closed_port(const char* address = kOwnAddress) {
    asio::io_context ctx;
    asio::ip::tcp::acceptor a(ctx, {asio::ip::make_address(address), 0});
    return a.local_endpoint().port();  // closed again when `a` goes
}

}  // namespace tav::test
