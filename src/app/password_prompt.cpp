#include "app/password_prompt.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/form_widgets.hpp"
#include "app/ui_probe.hpp"
#include "base/text.hpp"
#include "session/passwords.hpp"

namespace tav {

void password_prompt(const Session& s, Secret& password, bool& remember, bool offer_remember,
                     DialogRequests& requests) {
    // The user name exactly as stored: an empty one leaves the line starting with "@".
    const std::string who = fmt::format("{}@{}", s.username, fmt::format("{}:{}", s.host, s.port));
    ImGui::TextUnformatted(who.data(), who.data() + who.size());
    ui_probe::item("prompt:who:", who);
    vspace(8.0f);
    if (focused_field("##prompt_password", password, 260.0f, "", ImGuiInputTextFlags_Password)) {
        requests.confirm = true;
    }
    ui_probe::item("prompt:password");
    if (offer_remember) {
        vspace(6.0f);
        const std::string remember_label =
            trf("Remember in {}", "Ingat di {}", password_store_name()) + "##remember";
        ImGui::Checkbox(remember_label.c_str(), &remember);
        ui_probe::item("prompt:remember");
    }
    vspace(10.0f);
    if (ImGui::Button(tr("Connect", "Sambungkan"))) requests.confirm = true;
    ui_probe::item("prompt:connect");
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel", "Batal"))) requests.cancel = true;
    ui_probe::item("prompt:cancel");
}

}  // namespace tav
