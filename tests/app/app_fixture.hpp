#pragma once
// Headless frames of the whole application: an ImGui context without a renderer, the
// program's folders in a temporary home, and links whose far ends the test holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/app.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {

// The connection task's end of a tab's link.
struct LinkPeer {
    Sender<SshEvent> events;
    Receiver<SshCommand> commands;
    Receiver<SftpRequest> sftp_requests;

    // How many Close commands arrived since the last call (other commands are dropped).
    int take_closes();
};

std::pair<SshLink, LinkPeer> make_test_link();

// An SSH session with key authentication (it opens without asking for a password).
Session key_session(const std::string& name);

// connect_session, then waits (without drawing a frame) until the stored password has been
// read and the connect has gone on, as the next frames would do.
void connect_now(App& app, Session session, TabPlacement placement, std::uint64_t target,
                 const GuiHandle& gui);
// Waits (without drawing a frame) until every connect waiting for its stored password has
// gone on.
void wait_for_connects(App& app, const GuiHandle& gui);

// Whether a row of the tab's terminal, scrollback included, holds the text.
bool screen_shows(const Tab& tab, const std::string& text);

// The text ImGui logged, line by line; blank lines, which only tell of vertical gaps, are
// dropped.
std::string logged_lines(const char* log);

class AppTest : public ::testing::Test {
  protected:
    // Sets HOME and XDG_CONFIG_HOME to the temporary folder and TAVORINE_NO_UPDATE to the
    // empty text unless `update_thread`.
    explicit AppTest(bool update_thread = false);
    ~AppTest() override;

    // Where the store's files go.
    std::filesystem::path config_dir() const { return dir.path() / "config" / "Tavorine"; }
    std::filesystem::path sessions_json() const { return config_dir() / "sessions.json"; }
    // Writes sessions.json before the App starts.
    void save_sessions(const std::vector<Session>& sessions);

    // create_app with a ShellContext whose window is null.
    App& start();
    // One frame: NewFrame, the App's update, Render; the frame's input is cleared afterwards.
    void frame();
    // Runs frames 10 ms apart until the condition holds, at most ten seconds.
    bool frames_until(const std::function<bool()>& done);
    App& app() { return *app_; }
    // Destroys the App (in its own order) before the test ends.
    void stop() {
        peers_.clear();
        replaced_.clear();
        destroy_app(app_);
    }

    // Opens an SSH tab through open_ssh_tab and replaces its link by one whose far end the
    // test holds (see peer()).
    Tab& open_tab(const std::string& name, TabPlacement placement = TabPlacement::Append,
                  std::uint64_t target = 0);
    LinkPeer& peer(std::uint64_t tab_id) { return peers_.at(tab_id); }
    // The far end of a tab that a reconnect replaced under the same id.
    LinkPeer& replaced_peer(std::uint64_t tab_id) { return replaced_.at(tab_id); }
    Tab* tab_by_id(std::uint64_t id);

    TempDir dir;
    GuiHandle gui;
    bool close_requested = false;

  private:
    ScopedEnv home_;
    ScopedEnv xdg_config_;
    ScopedEnv xdg_data_;
    std::optional<ScopedEnv> no_update_;
    ImGuiContext* ctx_ = nullptr;
    std::unique_ptr<App> app_;
    std::map<std::uint64_t, LinkPeer> peers_;
    std::map<std::uint64_t, LinkPeer> replaced_;
};

}  // namespace tav::test
