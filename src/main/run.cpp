#include "main/run.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "base/text.hpp"
#include "main/crash_hook.hpp"
#include "main/startup.hpp"
#include "main/window.hpp"
#include "platform/message_box.hpp"

namespace tav {

int run_program() {
    // Every tunnel client and every connection holds a descriptor: allow as many as the system
    // lets this user have.
    if (rlimit lim{}; ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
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
