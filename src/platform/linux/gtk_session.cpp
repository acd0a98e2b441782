#include "platform/linux/gtk_session.hpp"

#include <gtk/gtk.h>

namespace tav::gtk {

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

bool ready() {
    static const bool started = [] {
        if (gdk_display_get_default() == nullptr) gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return started;
}

void pump_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace tav::gtk
