#pragma once

namespace tav {

// The program: settles the language, installs the crash hook, builds the renderer list from
// TAVORINE_RENDERER and opens the window with the first renderer that works; when none
// does, the report goes to "startup-error.log" and the error box. Returns the exit code.
int run_program();

}  // namespace tav
