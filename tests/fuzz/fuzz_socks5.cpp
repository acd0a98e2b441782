// fuzz-link: tav_forward
// The SOCKS5 greeting and request as a client sends them: the input is everything the client
// writes before it closes its side of a real loopback connection. An accepted request names
// what its bytes say.

#include <arpa/inet.h>
#include <pthread.h>

#include <csignal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "base/unicode.hpp"
#include "forward/socks5.hpp"
#include "support/check.hpp"

using asio::ip::tcp;

namespace {

// The longest request: greeting with 255 methods, then a domain name of 255 bytes.
constexpr std::size_t kLongestRequest = 2 + 255 + 4 + 1 + 255 + 2;

// The address an IPv4 or IPv6 text stands for must be the bytes it was made of.
bool text_reads_back(int family, const std::string& text, const std::uint8_t* bytes,
                     std::size_t size) {
    std::uint8_t out[16] = {};
    return inet_pton(family, text.c_str(), out) == 1 && std::memcmp(out, bytes, size) == 0;
}

void check_target(std::string_view in, const tav::SocksTarget& target) {
    FUZZ_CHECK(in.size() >= 2 && in[0] == 5);
    const std::size_t methods = static_cast<std::uint8_t>(in[1]);
    FUZZ_CHECK(in.size() >= 2 + methods + 4);
    FUZZ_CHECK(in.substr(2, methods).find('\0') != std::string_view::npos);
    const auto* req = reinterpret_cast<const std::uint8_t*>(in.data()) + 2 + methods;
    FUZZ_CHECK(req[1] == tav::socks5::kConnect);
    std::size_t address = 0;
    switch (req[3]) {
        case tav::socks5::kAddressIpv4:
            address = 4;
            FUZZ_CHECK(text_reads_back(AF_INET, target.host, req + 4, 4));
            break;
        case tav::socks5::kAddressIpv6:
            address = 16;
            FUZZ_CHECK(text_reads_back(AF_INET6, target.host, req + 4, 16));
            break;
        case tav::socks5::kAddressDomain:
            FUZZ_CHECK(in.size() >= 2 + methods + 5);
            address = 1 + req[4];
            FUZZ_CHECK(target.host == in.substr(2 + methods + 5, req[4]));
            FUZZ_CHECK(tav::is_valid_utf8(target.host));
            break;
        default:
            FUZZ_CHECK(false);
    }
    FUZZ_CHECK(in.size() >= 2 + methods + 4 + address + 2);
    const auto* port = req + 4 + address;
    FUZZ_CHECK(target.port == ((port[0] << 8) | port[1]));
}

// A named coroutine: g++ 12 gives a coroutine lambda here a symbol it defines twice.
asio::awaitable<void> accept(tcp::socket& server,
                             std::optional<tav::Result<tav::SocksTarget>>& result) {
    result = co_await tav::socks5_accept(server);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static asio::io_context io;
    static tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::string_view in(reinterpret_cast<const char*>(data),
                              std::min(size, kLongestRequest + 16));

    // libFuzzer's timer (SIGALRM) must not interrupt the blocking calls that set the
    // connection up: it waits until they are done.
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket server = acceptor.accept();
    // Far below the socket buffers: the write never waits for the reader.
    asio::write(client, asio::buffer(in.data(), in.size()));
    client.shutdown(tcp::socket::shutdown_send);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    std::optional<tav::Result<tav::SocksTarget>> result;
    asio::co_spawn(io, accept(server, result), asio::detached);
    io.restart();
    io.run();
    FUZZ_CHECK(result.has_value());
    if (*result) check_target(in, **result);
    // Closed with a reset, so that no port waits in TIME_WAIT: runs make thousands a second.
    client.set_option(asio::socket_base::linger(true, 0));
    server.set_option(asio::socket_base::linger(true, 0));
    return 0;
}
