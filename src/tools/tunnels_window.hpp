#pragma once
// The tunnels window's body: every tunnel the saved SSH sessions define (local forwards and
// SOCKS proxies), with buttons to connect a session or open it in the session editor, where
// tunnels are added and changed. It only shows and asks: its requests go into the frame's
// ToolAction list, which the tools host carries out after all tool windows. The tools host
// draws the window frame around it. UI thread only.

#include <string>
#include <vector>

#include "session/session.hpp"
#include "tools/tools_state.hpp"

namespace tav {

// The body, drawn into the current window: the note, the list of sessions with tunnels in
// store order (RDP sessions never show), and the "Add a tunnel to a session…" drop-down.
void tunnels_window(const std::vector<Session>& sessions, std::vector<ToolAction>& actions);

// Sizes and colours of the body.
namespace tunnels_metrics {
inline constexpr float note_size = 11.5f;  // the note, the login label, the empty-list label
inline constexpr float line_size = 12.0f;  // the monospace tunnel lines
inline constexpr float list_max_height = 280.0f;
inline constexpr float list_min_width = 460.0f;
inline constexpr float combo_width = 300.0f;
}  // namespace tunnels_metrics

}  // namespace tav
