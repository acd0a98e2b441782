#include "tools/tunnels_window.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "base/text.hpp"
#include "gui/fonts.hpp"

namespace tav {

namespace {

using namespace tunnels_metrics;

constexpr ImU32 kMuted = IM_COL32(0x6A, 0x73, 0x7D, 0xFF);
// Emphasis in the program's light style: black over the ink colour.
constexpr ImU32 kStrong = IM_COL32(0x00, 0x00, 0x00, 0xFF);

void text_in(ImFont* font, ImU32 colour, const std::string& text) {
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void muted_label(const char* text) {
    text_in(gui::ui_font(note_size), kMuted, text);
}

// The width ImGui gives a text drawn in the font.
float text_width(ImFont* font, const std::string& text) {
    ImGui::PushFont(font);
    const float w = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x;
    ImGui::PopFont();
    return w;
}

float button_width(const char* label) {
    return ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

std::string login_text(const Session& s) {
    return fmt::format("{}@{}:{}", s.username, s.host, s.port);
}

void tunnel_connect_button(const Session& s, std::vector<ToolAction>& actions) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* connect = tr("Connect", "Sambungkan");
    const char* edit = tr("Edit", "Ubah");
    const float connect_w = button_width(connect);
    const float edit_w = button_width(edit);
    // From the right edge towards the left; never over the labels before them.
    const float after_labels = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x +
                               ImGui::GetScrollX() + style.ItemSpacing.x;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float edit_x = std::max(after_labels, right - connect_w - style.ItemSpacing.x - edit_w);
    const float connect_x = edit_x + edit_w + style.ItemSpacing.x;

    ImGui::SameLine(connect_x);
    if (ImGui::Button(connect)) actions.push_back(tool_action::ConnectSession{s.id});
    ImGui::SameLine(edit_x);
    if (ImGui::Button(edit)) actions.push_back(tool_action::EditSession{s.id});
}

void tunnel_session_row(const Session& s, std::vector<ToolAction>& actions) {
    // Labels centred on the buttons' height.
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong);
    ImGui::TextUnformatted(s.name.c_str(), s.name.c_str() + s.name.size());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    text_in(gui::ui_font(note_size), kMuted, login_text(s));
    tunnel_connect_button(s, actions);
}

void tunnel_list(const std::vector<const Session*>& with_tunnels,
                 std::vector<ToolAction>& actions) {
    if (with_tunnels.empty()) {
        muted_label(tr("No session has a tunnel yet.", "Belum ada sesi yang punya tunnel."));
        return;
    }
    ImFont* mono = gui::mono_font(line_size);
    for (std::size_t i = 0; i < with_tunnels.size(); ++i) {
        const Session& s = *with_tunnels[i];
        ImGui::PushID(static_cast<int>(i));
        tunnel_session_row(s, actions);
        for (const Forward& f : s.forwards)
            text_in(mono, ImGui::GetColorU32(ImGuiCol_Text), "    " + tunnel_description(f));
        ImGui::PopID();
    }
}

// The list's height: its content, at most list_max_height.
float tunnel_list_height(const std::vector<const Session*>& with_tunnels) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float h = 0.0f;
    int items = 0;
    if (with_tunnels.empty()) {
        h = gui::ui_font(note_size)->FontSize;
        items = 1;
    } else {
        const float row = ImGui::GetFrameHeight();
        const float line = gui::mono_font(line_size)->FontSize;
        for (const Session* s : with_tunnels) {
            h += row + line * static_cast<float>(s->forwards.size());
            items += 1 + static_cast<int>(s->forwards.size());
        }
    }
    h += style.ItemSpacing.y * static_cast<float>(items - 1);
    return std::min(h, list_max_height);
}

// The width the list's widest row or tunnel line needs, a scroll bar included when the list
// scrolls.
float tunnel_list_content_width(const std::vector<const Session*>& with_tunnels, bool scrolls) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttons = button_width(tr("Connect", "Sambungkan")) +
                          button_width(tr("Edit", "Ubah")) + style.ItemSpacing.x;
    float widest = 0.0f;
    for (const Session* s : with_tunnels) {
        const float row = ImGui::CalcTextSize(s->name.c_str()).x + style.ItemSpacing.x +
                          text_width(gui::ui_font(note_size), login_text(*s)) +
                          style.ItemSpacing.x + buttons;
        widest = std::max(widest, row);
        for (const Forward& f : s->forwards)
            widest = std::max(
                widest, text_width(gui::mono_font(line_size), "    " + tunnel_description(f)));
    }
    return widest + (scrolls ? style.ScrollbarSize : 0.0f);
}

void add_tunnel_menu(const std::vector<const Session*>& ssh, std::vector<ToolAction>& actions) {
    for (std::size_t i = 0; i < ssh.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // The name as stored; the id keeps empty and equal names apart.
        if (ImGui::Button((ssh[i]->name + "##session").c_str())) {
            actions.push_back(tool_action::EditSession{ssh[i]->id});
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

}  // namespace

void tunnels_window(const std::vector<Session>& sessions, std::vector<ToolAction>& actions) {
    std::vector<const Session*> ssh, with_tunnels;
    for (const Session& s : sessions) {
        if (s.protocol != SessionProtocol::Ssh) continue;
        ssh.push_back(&s);
        if (!s.forwards.empty()) with_tunnels.push_back(&s);
    }

    const char* note =
        tr("Tunnels belong to an SSH session and open while it is connected, on 127.0.0.1 only.",
           "Tunnel milik sebuah sesi SSH dan dibuka selama sesi tersambung, hanya di 127.0.0.1.");
    ImFont* note_font = gui::ui_font(note_size);
    muted_label(note);

    // A separator with 6 points of spacing in all.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 3.0f});
    ImGui::Separator();
    ImGui::PopStyleVar();

    // The list keeps the window's full width, and widens it where a row needs more.
    const float height = tunnel_list_height(with_tunnels);
    const float width = std::max(
        {list_min_width, note_font->CalcTextSizeA(note_font->FontSize, FLT_MAX, 0.0f, note).x,
         tunnel_list_content_width(with_tunnels, height >= list_max_height),
         ImGui::GetContentRegionAvail().x});
    if (ImGui::BeginChild("tunnel-list", {width, height}, false))
        tunnel_list(with_tunnels, actions);
    ImGui::EndChild();

    ImGui::Separator();
    if (ssh.empty()) {
        muted_label(tr("Save an SSH session first.", "Simpan sesi SSH terlebih dahulu."));
        return;
    }
    ImGui::SetNextItemWidth(combo_width);
    if (ImGui::BeginCombo("##add-tunnel",
                          tr("Add a tunnel to a session…", "Tambah tunnel ke sesi…"))) {
        add_tunnel_menu(ssh, actions);
        ImGui::EndCombo();
    }
}

}  // namespace tav
