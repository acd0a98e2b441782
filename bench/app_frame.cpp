// What one frame of the whole application costs, headless: idle with no tab, and with 20
// connected SSH tabs (the active one drawing its terminal).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <imgui.h>

#include "app/app.hpp"
#include "base/uuid.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tav;

// An ImGui context, the program's folders in a fresh temporary home and the App.
class HeadlessApp {
  public:
    HeadlessApp() : ctx_(test::create_headless_app_context()) {
        app_ = create_app(ShellContext{GuiHandle{}, nullptr, {}});
    }
    ~HeadlessApp() {
        destroy_app(app_);
        ImGui::DestroyContext(ctx_);
    }

    App& app() { return *app_; }

    void frame() { test::headless_frame(*app_); }

  private:
    test::TempDir home_;
    test::ScopedEnv home_env_{"HOME", home_.path().c_str()};
    test::ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_ / "config").c_str()};
    test::ScopedEnv data_env_{"XDG_DATA_HOME", (home_ / "data").c_str()};
    test::ScopedEnv no_update_env_{"TAVORINE_NO_UPDATE", ""};
    ImGuiContext* ctx_ = nullptr;
    std::unique_ptr<App> app_;
};

void BM_IdleFrame(benchmark::State& state) {
    HeadlessApp h;
    for (int i = 0; i < 3; ++i) h.frame();
    for (auto _ : state) h.frame();
}
BENCHMARK(BM_IdleFrame);

void BM_FrameWith20Tabs(benchmark::State& state) {
    HeadlessApp h;
    std::vector<Sender<SshEvent>> quiet;
    for (int i = 0; i < 20; ++i) {
        Session s;
        s.id = new_uuid_v4();
        s.name = "server-" + std::to_string(i);
        s.host = "127.0.0.1";
        s.port = 1;
        s.username = "root";
        s.auth = AuthMethod::Key;
        open_ssh_tab(h.app(), std::move(s), std::nullopt, TabPlacement::Append, 0, GuiHandle{});
        // A link whose far end stays quiet keeps the tab connected.
        auto [event_tx, event_rx] = make_channel<SshEvent>();
        auto [command_tx, command_rx] = make_channel<SshCommand>();
        auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
        h.app().tabs.back().link = SshLink{std::move(event_rx), command_tx, sftp_tx};
        quiet.push_back(std::move(event_tx));
        h.app().tabs.back().status = TabStatus::connected();
    }
    for (int i = 0; i < 3; ++i) h.frame();
    for (auto _ : state) h.frame();
}
BENCHMARK(BM_FrameWith20Tabs);

}  // namespace

BENCHMARK_MAIN();
