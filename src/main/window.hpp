#pragma once
// The main window: GLFW with one of two renderers, the ImGui context, our input callbacks and
// the frame loop that runs the application object until the window closes.

#include "base/error.hpp"
#include "main/startup.hpp"

namespace tav {

// Starts the window system once per process (every attempt reuses it).
Result<void> init_window_system();
// Ends it; nothing touches GLFW afterwards.
void terminate_window_system();

// Opens the window "Tavorine" with the renderer, runs create_app / app_update /
// destroy_app until the user closes it (success), or gives the reason the renderer could not
// stand. The window and everything made for it are gone when this returns.
Result<void> run_window(Renderer renderer);

}  // namespace tav
