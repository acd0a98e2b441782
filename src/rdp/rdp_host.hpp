#pragma once
// The embedded Remote Desktop session of an RDP tab: an X11 window of ours, a child of the
// main window laid over the tab's area, and the control (an xfreerdp child) drawing into it.
// Everything here runs on the UI thread: the X11 calls go through this process's own
// connection to the X server, which no other thread uses.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/error.hpp"
#include "rdp/rdp_control.hpp"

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
    // A host without a window or a control: its state cannot be read.
    RdpHost();
    // Ends a session that is connected or connecting, then destroys the window and releases
    // the control. Never waits for the client.
    ~RdpHost();
    RdpHost(const RdpHost&) = delete;
    RdpHost& operator=(const RdpHost&) = delete;

    // A host window (640 x 480, not mapped) inside the X11 window `parent`. Fails when the X
    // server cannot be reached or the parent is no window.
    static Result<std::unique_ptr<RdpHost>> create(unsigned long parent);

    // The control that draws into the window; the host owns it from now on.
    void attach(std::unique_ptr<RdpControl> control);
    RdpControl* control() const { return control_.get(); }

    std::chrono::steady_clock::time_point created;
    unsigned long window = 0;  // X11 window holding the session; 0 = none
    bool shown = false;
    RdpPlacement last_placement;
    bool was_connected = false;
    // The client's own window inside ours once it has drawn one, and the size we gave it.
    unsigned long session_window = 0;
    std::int32_t session_width = 0;
    std::int32_t session_height = 0;

  private:
    std::unique_ptr<RdpControl> control_;
};

// The session's state: 1 connected (the client runs and its window is inside ours), 2
// connecting (it runs without a window yet), 0 ended; none when it cannot be read, which
// counts as not connected. Keeps the client's window at the size of ours, so that a changed
// area rescales the picture.
std::optional<std::int32_t> rdp_connected_state(RdpHost& host);
// The control's "ExtendedDisconnectReason" (the client's exit status); none when it cannot
// be read.
std::optional<std::int32_t> rdp_disconnect_reason(RdpHost& host);
// Hides the host window (it keeps its session).
void hide_rdp_window(RdpHost& host);
// Moves the host window to `area` (at least 1 x 1 pixel) and shows it; the client's window
// inside follows its size.
void show_rdp_window(RdpHost& host, const RdpPlacement& area);

}  // namespace tav
