// The update banner. Until the update views are built it shows only the version on offer and
// "Later".
#include "app/update_banner.hpp"

#include <imgui.h>

#include "base/text.hpp"

namespace tav {

namespace {

std::string offered_version(const UpdateState& state) {
    return std::visit(
        [](const auto& s) -> std::string {
            if constexpr (requires { s.version; }) {
                return s.version;
            } else {
                return {};
            }
        },
        state);
}

}  // namespace

void show_update_banner(const UpdateState& state, bool& banner_hidden, const std::vector<Notes>&,
                        std::size_t, BannerRequests&) {
    const std::string version = "Tavorine " + offered_version(state);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(version.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton(tr("Later", "Nanti"))) banner_hidden = true;
}

}  // namespace tav
