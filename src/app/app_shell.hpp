#pragma once
// What the window shell needs of the application object: create it once the window and its
// renderer stand, run one frame of it per drawn frame, destroy it when the window closes.

#include <functional>
#include <memory>

#include "base/repaint.hpp"

struct GLFWwindow;

namespace tav {

struct ShellContext {
    GuiHandle gui;                        // repaint requests, from any thread
    GLFWwindow* window = nullptr;         // null in headless tests
    std::function<void()> request_close;  // closes the window after the current frame
};

class App;

// Builds the application object (visual style, runtime, store, first status, update thread).
std::unique_ptr<App> create_app(ShellContext ctx);
// One frame: called between ImGui::NewFrame and ImGui::Render on the UI thread.
void app_update(App& app);
// Destroys the application object in its order (runtime first).
void destroy_app(std::unique_ptr<App>& app);

}  // namespace tav
