#include "main/run.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/text.hpp"
#include "main/crash_hook.hpp"
#include "main/startup.hpp"
#include "main/window.hpp"
#include "platform/message_box.hpp"

namespace tav {

int run_program() {
    set_language(settle_language());
    install_crash_hook();
    // A fatal signal could not show its report: the next start does.
    if (auto waiting = take_waiting_crash_report()) show_error_box(*waiting);
    const auto renderers = renderer_list(std::getenv("TAVORINE_RENDERER"));
    auto report = try_renderers(renderers, run_window, [](std::string_view note) {
        std::fwrite(note.data(), 1, note.size(), stderr);
        std::fflush(stderr);
    });
    terminate_window_system();
    if (report) report_fatal(*report);
    return 0;
}

}  // namespace tav
