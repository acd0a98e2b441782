#include "app/app.hpp"

namespace tav {

App::App(ShellContext shell_) : shell(std::move(shell_)), runtime(default_runtime_threads()) {}

App::~App() {
    // Every connection task ends before the tabs and their channels go.
    runtime.shutdown();
}

void app_update(App& app) {
    app.update();
}

void destroy_app(std::unique_ptr<App>& app) {
    app.reset();
}

}  // namespace tav
