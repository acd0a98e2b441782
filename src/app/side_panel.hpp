#pragma once
// The side panel: a strip of three tabs at its top (Sessions, Files, Tools) and the shown
// tab's content below it.

#include <cstdint>

#include "base/repaint.hpp"

namespace tav {

class App;
enum class SideTab : std::uint8_t;

// Draws the panel content into the current window and carries out what its widgets asked.
void side_panel(App& app, const GuiHandle& gui);

// The tab strip; the Files tab is greyed (it still shows its tooltip) unless `files_available`.
void side_tab_strip(SideTab& tab, bool files_available);

}  // namespace tav
