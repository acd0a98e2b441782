#pragma once
// The update thread "pembaruan", the messages it sends to the window and the update state the
// window keeps.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "base/repaint.hpp"

namespace tav {

// The program's own version, compared by the update check and shown in the status bar.
inline constexpr const char* program_version = "1.1.20";

// One change-log entry: the version and its lines of changes in both languages.
struct Notes {
    std::string version;
    std::vector<std::string> en;
    std::vector<std::string> id;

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

// Where the update service lives. The hosts are settings of the build; the environment
// variable TAVORINE_UPDATE_BASE ("https://127.0.0.1:8443") replaces both, for tests.
struct UpdateService {
    std::string version_url{};     // the version record
    std::string changelog_url{};   // the change log
    std::string installer_base{};  // every installer address begins with it (ends in "/")
    std::string download_page{};   // the web page of the program

    static UpdateService from_build();
    // The service with both hosts replaced by `base` (scheme, host and port, no path).
    static UpdateService at(std::string_view base);
};

// How the update check talks HTTPS.
struct HttpSettings {
    // The CA setting: a file of certificates to trust instead of the system's store.
    std::optional<std::filesystem::path> ca_file{};
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
    // A transfer below one byte a second for this long is ended as stalled.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
};

// What the checks of one thread share: where to send their outcome, how to wake the window,
// and the installer this thread downloaded and verified last.
struct UpdateChecker {
    Sender<UpdateMsg> messages{};
    GuiHandle gui{};
    bool installed = false;
    UpdateService service = UpdateService::from_build();
    HttpSettings http{};
    std::filesystem::path download_folder{};  // empty: the private temporary folder
    std::optional<std::pair<std::string, std::filesystem::path>> last_ready{};
};

// Body of the thread "pembaruan": one check at once, then one after every interval without a
// request and one at once for every request; ends when the request channel closes. A failed
// check is sent as Failed.
void run_update_thread(Sender<UpdateMsg> messages, Receiver<UpdateCheckRequest> requests,
                       GuiHandle gui, bool installed);

// One check. `requested` is set when the user asked for it. Every message sent is followed by
// a repaint request; a failure is returned for the caller to send.
Result<void> check_for_update(UpdateChecker& checker, bool requested);

// Version texts: "v1.2.3" → {1, 2, 3}; each part's leading digits, 0 without any.
std::vector<std::uint64_t> parse_version(std::string_view text);
// True when version a is newer than version b (missing parts count as 0).
bool version_newer(std::string_view a, std::string_view b);

// The version record: {"versi": "1.1.21", "url_pemasang": "https://…"} or the same two values
// as an array; a key given twice, a missing "versi" or a value of the wrong type fails.
struct Release {
    std::string version;
    std::optional<std::string> installer_url;
};
Result<Release> parse_release(std::string_view json);
// The change log, an array of {"versi", "en", "id"}; fails as a whole on any fault.
Result<std::vector<Notes>> parse_changelog(std::string_view json);
// The entries newer than `own` and not newer than `offered`, newest first; entries of one
// version keep their order.
std::vector<Notes> notes_between(std::vector<Notes> all, std::string_view own,
                                 std::string_view offered);

// Each byte as two lower-case hexadecimal digits.
std::string hex_lower(std::span<const unsigned char> bytes);
// The digest a ".sha256" file names: its first token, lower-cased; none unless it is 64
// hexadecimal digits.
std::optional<std::string> checksum_token(std::string_view text);

// Downloads the installer at `url` (already accepted as one of the service's) into `folder`
// through "<name>.part", checking it against "<url>.sha256"; the verified file's path.
class HttpClient;
Result<std::filesystem::path> download_installer(HttpClient& client, const std::string& url,
                                                 const std::filesystem::path& folder);

// Whether this copy was installed by an installer (then it updates itself): its executable's
// folder holds an entry whose lower-cased name starts with "unins".
bool is_installed();
// The same test on a given folder.
bool is_installed_in(const std::filesystem::path& dir);
// Whether the system refused the installer of this version before ("pembaruan-diblokir.txt"
// in the local data folder holds it).
bool update_blocked_for(std::string_view version);
// Remembers that the system refused the installer of this version (best effort).
void write_blocked_marker(std::string_view version);

// How starting an installer went.
enum class InstallerStart {
    Started,
    Refused,  // the system would not run it (no permission to execute: EACCES or EPERM)
    Failed,
};
struct InstallerOutcome {
    InstallerStart start = InstallerStart::Failed;
    Error error{};  // when not Started
};
// Starts a downloaded and verified installer silently, in a session of its own, with
// "--silent" and "--lang=en" or "--lang=id"; its digest is checked again first. Only one
// installer is ever started by this program.
InstallerOutcome launch_installer(const std::filesystem::path& installer, bool indonesian);

}  // namespace tav
