#include "app/about_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/help_menu.hpp"
#include "app/ui_helpers.hpp"
#include "app/ui_probe.hpp"
#include "gui/fonts.hpp"
#include "platform/process.hpp"

namespace tav {

namespace {

constexpr float logo_size = 72.0f;
constexpr float column_gap = 18.0f;
constexpr float row_gap = 8.0f;

struct UpdateTextVisitor {
    std::string operator()(const update_state::Idle&) const {
        return tr("checked automatically", "diperiksa otomatis");
    }
    std::string operator()(const update_state::Available& s) const {
        return trf("{} available", "{} tersedia", s.version);
    }
    std::string operator()(const update_state::Downloading& s) const {
        return trf("downloading {}…", "mengunduh {}…", s.version);
    }
    std::string operator()(const update_state::Ready& s) const {
        return trf("{} ready to install", "{} siap dipasang", s.version);
    }
    std::string operator()(const update_state::Blocked& s) const {
        return trf("{} blocked by Smart App Control", "{} diblokir Smart App Control", s.version);
    }
};

// The icon from the font atlas; its place there moves when the atlas is baked again, so it
// is looked up in every frame. App.logo records that it was found.
std::optional<gui::AtlasImage> current_logo(App& app) {
    std::optional<gui::AtlasImage> img = gui::logo_image();
    if (img && !app.logo) app.logo = LogoTexture{img->texture, img->width, img->height};
    return img;
}

// Places the cursor so that an item `width` wide is centred in `left`..`left + span`, on a
// whole pixel (the logo between two pixels would be smoothed with the atlas beside it).
void centre_next(float left, float span, float width) {
    ImGui::SetCursorScreenPos(ImVec2(std::floor(left + std::max(0.0f, (span - width) * 0.5f)),
                                     ImGui::GetCursorScreenPos().y));
}

// The web site's address as a link: accent text, underlined while hovered, the address as
// its tooltip; a click opens it.
void site_link() {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(maker_host);
    const bool clicked = ImGui::InvisibleButton("##site", ImVec2(size.x, size.y));
    ui_probe::item("about/site");
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(pos, palette::accent, maker_host);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y),
                    palette::accent);
        ImGui::SetTooltip("%s", maker_site);
    }
    if (clicked) open_url(maker_site);
}

}  // namespace

std::string update_state_text(const UpdateState& state) {
    return std::visit(UpdateTextVisitor{}, state);
}

std::string version_text(bool installed) {
    return fmt::format("{} ({})", program_version,
                       installed ? tr("installed", "terpasang") : tr("portable", "portabel"));
}

void about_window(App& app) {
    if (!app.about_open) return;
    const std::string updates = update_state_text(app.update_state);
    const std::string version = version_text(is_installed());
    const std::optional<gui::AtlasImage> logo = current_logo(app);

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    bool open = true;
    const std::string title = std::string(tr("About Tavorine", "Tentang Tavorine")) + "###about";
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(title.c_str(), &open, flags)) {
        const char* tagline = tr("SSH and RDP connection manager for Linux",
                                 "Pengelola koneksi SSH dan RDP untuk Linux");
        const char* footer =
            tr("© 2025 Drevan. All rights reserved.", "© 2025 Drevan. Hak cipta dilindungi.");
        const std::array<const char*, 4> keys = {
            tr("Version", "Versi"), tr("Developer", "Pengembang"), tr("Website", "Situs web"),
            tr("Updates", "Pembaruan")};
        const std::array<std::string, 4> values = {version, "Drevan", maker_host, updates};
        float key_width = 0.0f, value_width = 0.0f;
        for (const char* k : keys) key_width = std::max(key_width, ImGui::CalcTextSize(k).x);
        for (const auto& v : values) {
            value_width = std::max(value_width, ImGui::CalcTextSize(v.c_str()).x);
        }
        const float grid_width = key_width + column_gap + value_width;
        const float name_width = sized_text_width("Tavorine", 24.0f);
        const float span = std::max({grid_width, name_width, ImGui::CalcTextSize(tagline).x,
                                     sized_text_width(footer, 11.0f)});
        const float left = ImGui::GetCursorScreenPos().x;

        // Header.
        if (logo) {
            centre_next(left, span, logo_size);
            ImGui::Image(logo->texture, ImVec2(logo_size, logo_size), logo->uv0, logo->uv1);
            ui_probe::item("about/logo");
            add_space(4.0f);
        }
        centre_next(left, span, name_width);
        sized_text("Tavorine", 24.0f, palette::ink);
        centre_next(left, span, ImGui::CalcTextSize(tagline).x);
        ImGui::PushStyleColor(ImGuiCol_Text, palette::muted);
        ImGui::TextUnformatted(tagline);
        ImGui::PopStyleColor();
        add_space(12.0f);

        // Key and value grid.
        const float grid_left = left + std::max(0.0f, (span - grid_width) * 0.5f);
        for (std::size_t row = 0; row < keys.size(); ++row) {
            if (row > 0)
                add_space(std::max(0.0f, row_gap - ImGui::GetStyle().ItemSpacing.y * 2.0f));
            const float y = ImGui::GetCursorScreenPos().y;
            ImGui::SetCursorScreenPos(ImVec2(grid_left, y));
            ImGui::PushStyleColor(ImGuiCol_Text, palette::muted);
            ImGui::TextUnformatted(keys[row]);
            ImGui::PopStyleColor();
            ImGui::SetCursorScreenPos(ImVec2(grid_left + key_width + column_gap, y));
            if (row == 2) {
                site_link();
            } else {
                ImGui::PushStyleColor(ImGuiCol_Text, palette::ink);
                ImGui::TextUnformatted(values[row].c_str());
                ImGui::PopStyleColor();
                ui_probe::item(row == 0   ? "about/version"
                               : row == 3 ? "about/updates"
                                          : "about/dev");
            }
        }
        add_space(10.0f);

        // Footer.
        centre_next(left, span, sized_text_width(footer, 11.0f));
        sized_text(footer, 11.0f, palette::muted);
    }
    ImGui::End();
    if (!open) app.about_open = false;
}

}  // namespace tav
