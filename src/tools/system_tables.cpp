// The table loads and the administrator prompt are not built yet: each reports so.
#include "tools/system_tables.hpp"

#include <memory>
#include <thread>

#include "base/text.hpp"

namespace tav {

namespace {
std::string not_built() {
    return tr("not built yet", "belum dibuat");
}
}  // namespace

void refresh_system_table(TableTool& tool, const GuiHandle& gui) {
    auto slot = std::make_shared<ResultSlot<TableLoadResult>>();
    tool.loading_slot = slot;
    std::thread([slot, gui, text = not_built()] {
        slot->put(TableLoadResult{text});
        gui.request_repaint();
    }).detach();
}

void start_admin_cmd(SharedSlot<std::optional<std::string>> slot, GuiHandle gui) {
    slot->put(std::optional<std::string>(not_built()));
    gui.request_repaint();
}

}  // namespace tav
