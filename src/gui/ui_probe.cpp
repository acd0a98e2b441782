#include "gui/ui_probe.hpp"

#include <string>

namespace tav::ui_probe {

namespace {

Recorder& recorder() {
    static Recorder r;
    return r;
}

}  // namespace

void set_recorder(Recorder r) {
    recorder() = std::move(r);
}

bool listening() {
    return static_cast<bool>(recorder());
}

void item(std::string_view a, std::string_view b) {
    if (!recorder()) return;
    std::string key;
    key.reserve(a.size() + b.size());
    key.append(a);
    key.append(b);
    recorder()(key, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

}  // namespace tav::ui_probe
