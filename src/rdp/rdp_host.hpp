#pragma once
// The embedded Remote Desktop session of an RDP tab: an xfreerdp child drawing into an X11
// window laid over the tab. Only its record exists so far; the control itself comes with the
// Remote Desktop work, so nothing here connects yet.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tav {

struct RdpPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const RdpPlacement&) const = default;
};

class RdpHost {
  public:
    RdpHost();
    // Disconnects a session that is connected or connecting and releases its window.
    ~RdpHost();
    RdpHost(const RdpHost&) = delete;
    RdpHost& operator=(const RdpHost&) = delete;

    std::chrono::steady_clock::time_point created;
    unsigned long window = 0;  // X11 window holding the session; 0 = none
    bool shown = false;
    RdpPlacement last_placement;
    bool was_connected = false;
};

// The control's "Connected" state (0 not connected, 1 connected, 2 connecting); none when it
// cannot be read, which counts as not connected.
std::optional<std::int32_t> rdp_connected_state(RdpHost& host);
// The control's "ExtendedDisconnectReason"; none when it cannot be read.
std::optional<std::int32_t> rdp_disconnect_reason(RdpHost& host);
// Hides the host window (it keeps its session).
void hide_rdp_window(RdpHost& host);

}  // namespace tav
