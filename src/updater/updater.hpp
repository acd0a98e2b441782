#pragma once
// The update thread "pembaruan", the messages it sends to the window and the update state the
// window keeps.

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "base/repaint.hpp"

namespace tav {

// The program's own version, compared by the update check and shown in the status bar.
inline constexpr const char* program_version = "1.1.20";

// One change-log entry: the version and its notes in both languages.
struct Notes {
    std::string version;
    std::string en;
    std::string id;

    bool operator==(const Notes&) const = default;
};

namespace update_msg {
struct Available {
    std::string version;
    std::vector<Notes> notes;
};
struct Downloading {
    std::string version;
    std::vector<Notes> notes;
};
struct Ready {
    std::string version;
    std::filesystem::path installer;
    std::vector<Notes> notes;
};
struct Blocked {
    std::string version;
    std::vector<Notes> notes;
};
struct UpToDate {};
struct Failed {
    std::string text;  // the error with its causes
    bool requested = false;
};
}  // namespace update_msg

using UpdateMsg = std::variant<update_msg::Available, update_msg::Downloading, update_msg::Ready,
                               update_msg::Blocked, update_msg::UpToDate, update_msg::Failed>;

namespace update_state {
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Available {
    std::string version;
    bool operator==(const Available&) const = default;
};
struct Downloading {
    std::string version;
    bool operator==(const Downloading&) const = default;
};
struct Ready {
    std::string version;
    std::filesystem::path installer;
    bool operator==(const Ready&) const = default;
};
struct Blocked {
    std::string version;
    bool operator==(const Blocked&) const = default;
};
}  // namespace update_state

using UpdateState =
    std::variant<update_state::Idle, update_state::Available, update_state::Downloading,
                 update_state::Ready, update_state::Blocked>;

// A request to check at once; the channel carries nothing else.
struct UpdateCheckRequest {};

// How long the thread waits for a request before it checks again on its own.
inline constexpr std::chrono::seconds update_check_interval{21'600};

// What one check needs: where to send its outcome and how to wake the window.
struct UpdateChecker {
    Sender<UpdateMsg> messages;
    GuiHandle gui;
    bool installed = false;
};

// Body of the thread "pembaruan": one check at once, then one after every interval without a
// request and one at once for every request; ends when the request channel closes.
void run_update_thread(Sender<UpdateMsg> messages, Receiver<UpdateCheckRequest> requests,
                       GuiHandle gui, bool installed);

// One check. `requested` is set when the user asked for it. The version service is not
// reached yet: the check finds nothing and sends nothing.
void check_for_update(UpdateChecker& checker, bool requested);

// Whether this copy was installed by an installer (it then updates itself). Copies on Linux
// are always portable.
bool is_installed();

// Starts a downloaded installer. Installing updates is not built yet: always an error.
Result<void> launch_installer(const std::filesystem::path& installer);

}  // namespace tav
