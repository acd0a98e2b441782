#pragma once
// The host-key window: a server's key that is new or has changed, put to the user. It shows
// the question of the first tab in strip order that holds one; the answer goes back on the
// question's reply channel. Closing the window rejects the key.

#include <optional>
#include <string>

#include "ssh/link.hpp"

namespace tav {

class App;

// The window with its body, and what is done with the answer: the question leaves the tab,
// the answer is sent, and a key that is not rejected moves the tab on to "Authenticating…".
void host_key_window(App& app);

// The body: the header, the first-connection text or the changed-key warning, the key type
// and fingerprint, the hint, and the buttons. A clicked button fills `answer`.
void host_key_dialog(const HostKeyQuestion& question, const std::string& tab_title,
                     std::optional<HostKeyAnswer>& answer);
// The button row alone: "Disconnect" and "Replace the saved key and connect" for a changed
// key; "Trust and connect", "Connect once" and "Cancel" for a new one.
void host_key_prompt(const HostKeyQuestion& question, std::optional<HostKeyAnswer>& answer);

// The window's title for the question.
const char* host_key_window_title(const HostKeyQuestion& question);
// The window's fixed ImGui id: its identity stays when the title changes.
inline constexpr const char* kHostKeyWindowId = "###host_key";

}  // namespace tav
