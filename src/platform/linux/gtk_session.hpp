#pragma once
// GTK inside this program: started once, on first need, and used by one caller at a time.

#include <mutex>

namespace tav::gtk {

// Held while GTK is used: the message box and the file dialogs never overlap.
std::mutex& mutex();

// Starts GTK on first use (our number formatting must not follow the user's locale, so GTK
// leaves the locale alone); false when no display can be opened. Call with mutex() held.
bool ready();

// Handles the events GTK has waiting, so that a closed dialog really leaves the screen.
void pump_events();

}  // namespace tav::gtk
