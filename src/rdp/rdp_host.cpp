#include "rdp/rdp_host.hpp"

namespace tav {

RdpHost::RdpHost() : created(std::chrono::steady_clock::now()) {}

RdpHost::~RdpHost() = default;

std::optional<std::int32_t> rdp_connected_state(RdpHost&) {
    return std::nullopt;
}

std::optional<std::int32_t> rdp_disconnect_reason(RdpHost&) {
    return std::nullopt;
}

void hide_rdp_window(RdpHost& host) {
    host.shown = false;
}

}  // namespace tav
