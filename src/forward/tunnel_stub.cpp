#include "forward/tunnel.hpp"

namespace tav {

// Until the forwarding logic lands, a client is closed as soon as it connects.
asio::awaitable<void> handle_tunnel_client(asio::ip::tcp::socket client, asio::ip::tcp::endpoint,
                                           Forward, std::shared_ptr<SshConnection>, NoticeFn) {
    std::error_code ec;
    client.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    client.close(ec);
    co_return;
}

}  // namespace tav
