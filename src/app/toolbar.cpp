// The toolbar. Only the program's name stands here until the toolbar's buttons and quick
// connect are built.
#include "app/toolbar.hpp"

#include <imgui.h>

#include "app/app.hpp"

namespace tav {

void toolbar(App&) {
    ImGui::TextUnformatted("Tavorine");
}

}  // namespace tav
