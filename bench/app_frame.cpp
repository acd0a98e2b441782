// What one frame of the whole application costs, headless: idle with no tab, and with 20
// connected SSH tabs (the active one drawing its terminal).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <imgui.h>

#include "app/app.hpp"
#include "base/input.hpp"
#include "base/uuid.hpp"
#include "gui/fonts.hpp"

namespace {

using namespace tav;

// An ImGui context, the program's folders in a fresh temporary home and the App.
class HeadlessApp {
  public:
    HeadlessApp() {
        home_ = std::filesystem::temp_directory_path() / ("tav-bench-" + new_uuid_v4());
        std::filesystem::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        setenv("TAVORINE_NO_UPDATE", "", 1);
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1180.0f, 760.0f);
        gui::init_fonts();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        app_ = create_app(ShellContext{GuiHandle{}, nullptr, {}});
    }
    ~HeadlessApp() {
        destroy_app(app_);
        ImGui::DestroyContext(ctx_);
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    App& app() { return *app_; }

    void frame() {
        if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        app_update(*app_);
        ImGui::Render();
        frame_input() = FrameInput{};
    }

  private:
    std::filesystem::path home_;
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
