// Placeholder application object until the shell's frame is built.
#include <imgui.h>

#include "app/app_shell.hpp"

namespace tav {

class App {
  public:
    ShellContext ctx;
};

std::unique_ptr<App> create_app(ShellContext ctx) {
    auto app = std::make_unique<App>();
    app->ctx = std::move(ctx);
    return app;
}

void app_update(App&) {
    ImGui::TextUnformatted("Tavorine");
}

void destroy_app(std::unique_ptr<App>& app) {
    app.reset();
}

}  // namespace tav
