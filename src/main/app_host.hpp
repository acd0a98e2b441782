#pragma once
// Owns the application object for the window shell. The shell only sees App as a declared
// type; this class keeps its creation, frames and destruction in one file that knows it.

#include <memory>

#include "app/app_shell.hpp"

namespace tav {

class AppHost {
  public:
    explicit AppHost(ShellContext ctx);  // create_app
    ~AppHost();                          // destroy_app
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;
    void update();  // app_update, between ImGui::NewFrame and ImGui::Render

  private:
    std::unique_ptr<App> app_;
};

}  // namespace tav
