#include "app_fixture.hpp"

#include <chrono>
#include <thread>

#include "base/input.hpp"
#include "base/uuid.hpp"
#include "session/store.hpp"
#include "support/headless_app.hpp"

namespace tav::test {

int LinkPeer::take_closes() {
    int n = 0;
    for (;;) {
        SshCommand cmd;
        if (commands.try_recv(cmd) != RecvStatus::Value) return n;
        if (std::holds_alternative<ssh_cmd::Close>(cmd)) ++n;
    }
}

std::pair<SshLink, LinkPeer> make_test_link() {
    auto [event_tx, event_rx] = make_channel<SshEvent>();
    auto [command_tx, command_rx] = make_channel<SshCommand>();
    auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
    return {SshLink{std::move(event_rx), std::move(command_tx), std::move(sftp_tx)},
            LinkPeer{std::move(event_tx), std::move(command_rx), std::move(sftp_rx)}};
}

void connect_now(App& app, Session session, TabPlacement placement, std::uint64_t target,
                 const GuiHandle& gui) {
    connect_session(app, std::move(session), placement, target, gui);
    wait_for_connects(app, gui);
}

void wait_for_connects(App& app, const GuiHandle& gui) {
    for (int i = 0; i < 2000 && !app.connecting.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        finish_connects(app, gui);
    }
    ASSERT_TRUE(app.connecting.empty()) << "the keyring did not answer";
}

Session key_session(const std::string& name) {
    Session s;
    s.id = new_uuid_v4();
    s.name = name;
    // Connections go to a closed port on this machine and fail at once.
    s.host = "127.0.0.1";
    s.port = 1;
    s.username = "root";
    s.auth = AuthMethod::Key;
    s.key_path = "/nonexistent/id_ed25519";
    return s;
}

std::string logged_lines(const char* log) {
    std::string text;
    std::string line;
    for (const char* c = log;; ++c) {
        if (*c == '\n' || *c == '\0') {
            if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
            line.clear();
            if (*c == '\0') break;
        } else {
            line += *c;
        }
    }
    return text;
}

bool screen_shows(const Tab& tab, const std::string& text) {
    const VtParser& p = tab.terminal.parser;
    for (std::uint64_t r = 0; r < p.total_rows(); ++r) {
        if (row_text(p, r, 0, static_cast<std::uint16_t>(p.cols() - 1)).find(text) !=
            std::string::npos) {
            return true;
        }
    }
    return false;
}

AppTest::AppTest(bool update_thread)
    : home_("HOME", dir.path().c_str()),
      xdg_config_("XDG_CONFIG_HOME", (dir.path() / "config").c_str()),
      xdg_data_("XDG_DATA_HOME", (dir.path() / "data").c_str()) {
    if (!update_thread) no_update_.emplace("TAVORINE_NO_UPDATE", "");
    ctx_ = create_headless_app_context();
    frame_input() = FrameInput{};
}

AppTest::~AppTest() {
    peers_.clear();
    replaced_.clear();
    destroy_app(app_);
    ImGui::DestroyContext(ctx_);
    frame_input() = FrameInput{};
}

void AppTest::save_sessions(const std::vector<Session>& sessions) {
    SessionStore store;
    store.sessions = sessions;
    store.path = sessions_json();
    ASSERT_TRUE(save_session_store(store).has_value());
}

App& AppTest::start() {
    app_ = create_app(ShellContext{gui, nullptr, [this] { close_requested = true; }});
    return *app_;
}

void AppTest::frame() {
    headless_frame(*app_);
}

bool AppTest::frames_until(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Tab& AppTest::open_tab(const std::string& name, TabPlacement placement, std::uint64_t target) {
    open_ssh_tab(*app_, key_session(name), std::nullopt, placement, target, gui);
    Tab& tab = app_->tabs[app_->active_tab];
    auto [link, far_end] = make_test_link();
    tab.link = std::move(link);
    if (auto old = peers_.find(tab.id); old != peers_.end()) {
        replaced_.insert_or_assign(tab.id, std::move(old->second));
        peers_.erase(old);
    }
    peers_.emplace(tab.id, std::move(far_end));
    return tab;
}

Tab* AppTest::tab_by_id(std::uint64_t id) {
    for (auto& t : app_->tabs) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

}  // namespace tav::test
