// Stands in for the Files panel: one muted line.
#include "app/files_panel_stub.hpp"

#include "app/form_widgets.hpp"
#include "app/icons.hpp"
#include "base/text.hpp"

namespace tav {

void files_panel(App&, const GuiHandle&) {
    coloured_text(palette::muted, tr("The files of the active SSH server will be shown here.",
                                     "Berkas server SSH yang aktif akan tampil di sini."));
}

}  // namespace tav
