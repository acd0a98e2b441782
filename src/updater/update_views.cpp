#include "updater/update_views.hpp"

#include <imgui.h>

#include <cmath>

#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/ui_probe.hpp"

namespace tav {

namespace {

constexpr unsigned kDark = 0x1F2328;
constexpr unsigned kGrey = 0x6A737D;
constexpr unsigned kBlue = 0x1B6EC2;

UpdateViewItem label(std::string text, unsigned colour = kDark, float size = 0.0f) {
    UpdateViewItem i;
    i.kind = UpdateViewItem::Label;
    i.text = std::move(text);
    i.colour = colour;
    i.size = size;
    return i;
}

UpdateViewItem busy(std::string text) {
    UpdateViewItem i;
    i.kind = UpdateViewItem::Busy;
    i.text = std::move(text);
    return i;
}

UpdateViewItem button(std::string text, UpdateButton which, bool enabled = true,
                      std::string tooltip = {}) {
    UpdateViewItem i;
    i.kind = UpdateViewItem::Button;
    i.text = std::move(text);
    i.button = which;
    i.enabled = enabled;
    i.tooltip = std::move(tooltip);
    return i;
}

UpdateViewItem space(float points) {
    UpdateViewItem i;
    i.kind = UpdateViewItem::Space;
    i.points = points;
    return i;
}

const std::string* offered(const UpdateState& state) {
    return std::visit(
        [](const auto& s) -> const std::string* {
            if constexpr (requires { s.version; }) {
                return &s.version;
            } else {
                return nullptr;
            }
        },
        state);
}

// The probe's name of a button ("update:now", …).
const char* button_key(UpdateButton b) {
    switch (b) {
        case UpdateButton::OpenDownloadPage:
            return "download_page";
        case UpdateButton::UpdateNow:
            return "now";
        case UpdateButton::WhatsNew:
            return "whats_new";
        case UpdateButton::Later:
            return "later";
        case UpdateButton::None:
            break;
    }
    return "none";
}

ImU32 imgui_colour(unsigned rgb) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF);
}

void spinner() {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 centre(pos.x + r + 1.0f, pos.y + ImGui::GetFrameHeight() * 0.5f);
    ImGui::Dummy(ImVec2(2.0f * r + 2.0f, ImGui::GetFrameHeight()));
    const float start = float(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathClear();
    for (int i = 0; i <= 20; ++i) {
        const float a = start + float(i) / 20.0f * 4.5f;
        dl->PathLineTo(ImVec2(centre.x + std::cos(a) * r, centre.y + std::sin(a) * r));
    }
    dl->PathStroke(imgui_colour(kBlue), 0, 2.0f);
}

void text(const UpdateViewItem& item, float wrap) {
    if (item.size > 0.0f) ImGui::PushFont(gui::ui_font(item.size));
    ImGui::PushStyleColor(ImGuiCol_Text, imgui_colour(item.colour));
    if (wrap > 0.0f) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(item.text.c_str());
    if (wrap > 0.0f) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (item.size > 0.0f) ImGui::PopFont();
}

}  // namespace

std::string restart_note(std::size_t open_sessions) {
    if (open_sessions == 0)
        return tr("Tavorine closes and opens again.", "Tavorine akan ditutup lalu dibuka lagi.");
    return trf("Tavorine closes and opens again; the {} open session(s) will be disconnected.",
               "Tavorine akan ditutup dan dibuka lagi; {} sesi yang terbuka akan terputus.",
               open_sessions);
}

std::vector<UpdateViewItem> banner_items(const UpdateState& state, const std::vector<Notes>& notes,
                                         std::size_t open_sessions) {
    std::vector<UpdateViewItem> items;
    const std::string* version = offered(state);
    if (version == nullptr) return items;
    if (std::holds_alternative<update_state::Available>(state)) {
        items.push_back(
            label(trf("Tavorine {} is available (you have {}). The portable version "
                      "does not update itself.",
                      "Tavorine {} tersedia (Anda memakai {}). Versi portabel tidak "
                      "memperbarui dirinya sendiri.",
                      *version, program_version)));
        items.push_back(button(tr("Open the download page", "Buka halaman unduhan"),
                               UpdateButton::OpenDownloadPage));
    } else if (std::holds_alternative<update_state::Downloading>(state)) {
        items.push_back(busy(trf("Downloading Tavorine {}…", "Mengunduh Tavorine {}…", *version)));
    } else if (std::holds_alternative<update_state::Ready>(state)) {
        items.push_back(
            label(trf("Tavorine {} is ready to install.", "Tavorine {} siap dipasang.", *version)));
        items.push_back(button(tr("Update now", "Perbarui sekarang"), UpdateButton::UpdateNow, true,
                               restart_note(open_sessions)));
    } else {
        items.push_back(label(trf(
            "Tavorine {} is available, but the system's security policy refuses to run its "
            "installer because it is not yet digitally signed. Tavorine {} keeps working as usual.",
            "Tavorine {} tersedia, tetapi kebijakan keamanan sistem menolak menjalankan "
            "pemasangnya "
            "karena belum ditandatangani digital. Tavorine {} tetap bisa dipakai seperti biasa.",
            *version, program_version)));
    }
    if (!notes.empty())
        items.push_back(button(tr("What's new", "Apa yang baru"), UpdateButton::WhatsNew));
    items.push_back(button(tr("Later", "Nanti"), UpdateButton::Later));
    return items;
}

std::vector<UpdateViewItem> update_window_items(const UpdateState& state, bool installer_started,
                                                const std::vector<Notes>& notes, bool checking,
                                                const std::optional<std::string>& notice,
                                                std::size_t open_sessions) {
    std::vector<UpdateViewItem> items;
    const std::string* version = offered(state);
    if (version == nullptr) {
        if (checking)
            items.push_back(busy(tr("Checking for updates…", "Memeriksa pembaruan…")));
        else if (notice)
            items.push_back(label(*notice));
        return items;
    }
    items.push_back(
        label(trf("Tavorine {} is available", "Tavorine {} tersedia", *version), kDark, 16.0f));
    items.push_back(
        label(trf("You have version {}.", "Anda memakai versi {}.", program_version), kGrey));
    items.push_back(space(8.0f));
    if (!notes.empty()) {
        items.push_back(label(tr("What's new", "Yang baru")));
        UpdateViewItem log;
        log.kind = UpdateViewItem::Changelog;
        items.push_back(log);
    }
    items.push_back(space(10.0f));
    if (std::holds_alternative<update_state::Downloading>(state)) {
        items.push_back(busy(tr("Downloading the update…", "Mengunduh pembaruan…")));
    } else if (std::holds_alternative<update_state::Ready>(state)) {
        items.push_back(button(tr("Update now", "Perbarui sekarang"), UpdateButton::UpdateNow,
                               !installer_started));
        items.push_back(label(restart_note(open_sessions)));
        items.push_back(label(tr("The system asks for administrator permission.",
                                 "Sistem akan meminta izin administrator.")));
    } else if (std::holds_alternative<update_state::Blocked>(state)) {
        items.push_back(
            label(tr("The system's security policy refuses the installer because it "
                     "is not yet digitally signed.",
                     "Kebijakan keamanan sistem menolak pemasangnya karena belum "
                     "ditandatangani digital.")));
    } else {
        items.push_back(button(tr("Open the download page", "Buka halaman unduhan"),
                               UpdateButton::OpenDownloadPage));
        items.push_back(label(tr("This copy is portable: download the new version from the "
                                 "website.",
                                 "Ini versi portabel: unduh versi barunya dari situs."),
                              kGrey, 11.5f));
    }
    return items;
}

std::vector<UpdateViewItem> changelog_items(const std::vector<Notes>& notes) {
    std::vector<UpdateViewItem> items;
    for (const auto& n : notes) {
        items.push_back(space(4.0f));
        items.push_back(label(trf("Version {}", "Versi {}", n.version), kBlue));
        for (const auto& line : is_indonesian() ? n.id : n.en)
            items.push_back(label(fmt::format("•  {}", line)));
    }
    return items;
}

UpdateButton draw_update_items(const std::vector<UpdateViewItem>& items, bool same_line,
                               const std::vector<Notes>& notes, bool& animating) {
    UpdateButton clicked = UpdateButton::None;
    const float wrap = same_line ? 0.0f : 420.0f;
    bool first = true;
    for (const auto& item : items) {
        if (same_line && !first) ImGui::SameLine();
        first = false;
        ImGui::PushID(&item);
        switch (item.kind) {
            case UpdateViewItem::Label:
                if (same_line) ImGui::AlignTextToFramePadding();
                text(item, wrap);
                break;
            case UpdateViewItem::Busy:
                spinner();
                animating = true;
                ImGui::SameLine();
                ImGui::AlignTextToFramePadding();
                text(item, 0.0f);
                break;
            case UpdateViewItem::Button: {
                ImGui::BeginDisabled(!item.enabled);
                if (ImGui::Button(item.text.c_str())) clicked = item.button;
                ImGui::EndDisabled();
                ui_probe::item("update:", button_key(item.button));
                if (!item.tooltip.empty() &&
                    ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("%s", item.tooltip.c_str());
                break;
            }
            case UpdateViewItem::Space:
                ImGui::Dummy(ImVec2(0.0f, item.points));
                break;
            case UpdateViewItem::Changelog: {
                const auto lines = changelog_items(notes);
                const float line = ImGui::GetTextLineHeightWithSpacing();
                float height = 0.0f;
                for (const auto& l : lines)
                    height += l.kind == UpdateViewItem::Space ? l.points : line;
                ImGui::BeginChild("##changelog", ImVec2(420.0f, std::min(height + 8.0f, 260.0f)));
                bool inner = false;
                draw_update_items(lines, false, notes, inner);
                ImGui::EndChild();
                break;
            }
        }
        ImGui::PopID();
    }
    return clicked;
}

}  // namespace tav
