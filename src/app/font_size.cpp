#include "app/font_size.hpp"

#include "app/app.hpp"
#include "base/text.hpp"

namespace tav {

void persist_tab_font_size(App& app) {
    if (app.active_tab >= app.tabs.size()) return;
    Tab& tab = app.tabs[app.active_tab];
    const float size = tab.terminal.font_size;
    // One comparison while nothing changed; a size that is not a finite number never counts
    // as a change, so it is never written into a session.
    if (!font_size_needs_saving(size, tab.saved_font_size)) return;

    tab.saved_font_size = size;
    tab.session.font_size = font_size_for_store(size);
    if (auto saved = store_font_size(app.store, tab.session.id, size); !saved) {
        set_status_line(
            app,
            trf("Font size not saved: {:#}", "Ukuran huruf tidak tersimpan: {:#}", saved.error()),
            StatusKind::Error);
    }
}

}  // namespace tav
