#include "app/folder_dialog.hpp"

#include <imgui.h>

#include "app/form_widgets.hpp"
#include "app/icons.hpp"
#include "app/ui_probe.hpp"
#include "base/text.hpp"

namespace tav {

const char* folder_dialog_title(const FolderDialog& d) {
    if (d.rename_from) return tr("Rename folder", "Ganti nama folder");
    if (!d.parent.empty()) return tr("New subfolder", "Subfolder baru");
    return tr("New folder", "Folder baru");
}

void folder_dialog_body(const std::string& parent, std::string& name,
                        const std::optional<std::string>& error, DialogRequests& requests) {
    if (!parent.empty()) {
        coloured_text(palette::muted, trf("In {}", "Di dalam {}", parent));
        ui_probe::item("folder_dialog:parent");
    }
    if (focused_field("##folder_name", name, 260.0f, tr("Folder name", "Nama folder"))) {
        requests.confirm = true;
    }
    ui_probe::item("folder_dialog:name");
    if (error) coloured_text(palette::red, *error);
    vspace(8.0f);
    // OK adds to a confirm by Enter; it never clears one.
    if (ImGui::Button("OK")) requests.confirm = true;
    ui_probe::item("folder_dialog:ok");
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel", "Batal"))) requests.cancel = true;
    ui_probe::item("folder_dialog:cancel");
}

}  // namespace tav
