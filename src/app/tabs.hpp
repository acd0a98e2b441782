#pragma once
// Open connections as tabs: the tab record, where a new tab goes, the parked password request,
// and the operations that open, place and close tabs.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/keyring_jobs.hpp"
#include "base/error.hpp"
#include "base/repaint.hpp"
#include "base/secret.hpp"
#include "rdp/rdp_host.hpp"
#include "session/session.hpp"
#include "sftp/panel.hpp"
#include "ssh/link.hpp"
#include "terminal/terminal.hpp"

namespace tav {

class App;

// The connection state shown in a tab.
struct TabStatus {
    enum class Kind : std::uint8_t { Connecting = 0, Connected = 1, Closed = 2 };
    Kind kind = Kind::Connecting;
    std::string text;  // the step while connecting, the reason once closed

    static TabStatus connecting(std::string text) { return {Kind::Connecting, std::move(text)}; }
    static TabStatus connected() { return {Kind::Connected, {}}; }
    static TabStatus closed(std::string text) { return {Kind::Closed, std::move(text)}; }

    bool is_connecting() const { return kind == Kind::Connecting; }
    bool is_connected() const { return kind == Kind::Connected; }
    bool is_closed() const { return kind == Kind::Closed; }
    bool operator==(const TabStatus&) const = default;
};

struct GridSize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    bool operator==(const GridSize&) const = default;
};

// One open connection. The resource fields are released in the order title, session,
// terminal, link, status, rdp, files, host-key question: they are declared in reverse.
struct Tab {
    Tab(std::string title, Session session, TerminalState terminal);
    Tab(Tab&&) noexcept;
    Tab& operator=(Tab&&) noexcept;
    ~Tab();

    // Plain values.
    std::optional<std::uint64_t> partner;  // set only in the left tab of a split pair
    std::uint64_t id = 0;
    float split_fraction = 0.5f;
    GridSize last_grid;
    float saved_font_size = 13.0f;

    // Resources, last released first.
    std::shared_ptr<HostKeyQuestion> host_key_question;  // the unanswered question, if any
    SftpPanel files;
    std::unique_ptr<RdpHost> rdp;  // only in embedded RDP tabs
    TabStatus status;
    std::optional<SshLink> link;  // present until the session ends; dropping it ends it
    TerminalState terminal;
    Session session;  // the tab's own copy
    std::string title;

    bool is_open_session() const { return !status.is_closed(); }
};

enum class TabPlacement : std::uint8_t { Append = 0, Split = 1, Replace = 2 };

// A connect waiting for the password prompt.
struct PendingPassword {
    TabPlacement placement = TabPlacement::Append;
    std::uint64_t target = 0;
    Session session;
    Secret password;
    bool remember = true;
    // Present while Connect waits for the keyring to remember the password.
    std::optional<KeyringJob<Result<void>>> remembering = std::nullopt;
};

// A connect waiting for its stored password: the keyring is read on a thread of its own (it
// can wait for the desktop's unlock prompt), and the connect goes on in a later frame.
struct PendingConnect {
    Session session;
    TabPlacement placement = TabPlacement::Append;
    std::uint64_t target = 0;
    bool replaces = false;  // the target tab existed when the reconnect was asked for
    KeyringJob<std::optional<Secret>> password;
    std::chrono::steady_clock::time_point started;
};

// A tab to close at the end of the frame, with its split partner when asked.
struct PendingClose {
    std::size_t index = 0;
    bool close_partner = false;
};

// Opens a session: an SSH tab, an RDP session, or the password prompt when a password is
// needed and none is stored. The stored password is read off the UI thread: the tab opens
// from `finish_connects` once the keyring has answered.
void connect_session(App& app, Session session, TabPlacement placement, std::uint64_t target,
                     const GuiHandle& gui);
// Goes on with the connects whose stored password has been read, in the order they were
// asked for; a connect waits for every earlier one. A reconnect whose tab was closed meanwhile
// is dropped. Called every frame.
void finish_connects(App& app, const GuiHandle& gui);
// Inserts a built tab where asked and makes it the active tab.
void add_tab(App& app, Tab tab, TabPlacement placement, std::uint64_t target);
// A success text in the status line.
void set_status(App& app, std::string text);
// Closes the tab at the request's index (and its partner when asked); sends each closed SSH
// tab a Close and keeps the active tab where the user expects it. An index out of range does
// nothing.
void close_tabs(App& app, PendingClose request);

// The terminal font size a tab opens with: the session's size rounded and clamped to 8..32,
// 13 when the session has none.
float initial_font_size(const std::optional<float>& session_size);
// Opens an SSH tab for the session and starts its connection.
void open_ssh_tab(App& app, Session session, std::optional<Secret> password, TabPlacement placement,
                  std::uint64_t target, const GuiHandle& gui);
// The embedded and the external Remote Desktop paths.
void open_rdp_tab(App& app, Session session, Secret password, TabPlacement placement,
                  std::uint64_t target);
// The external client; `stored` is the session's stored password (empty when none), handed
// over only when the session asks for that.
void launch_mstsc(App& app, Session session, Secret stored);

}  // namespace tav
