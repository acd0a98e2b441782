#include "app/host_key_prompt.hpp"

#include <algorithm>
#include <memory>
#include <span>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/icons.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "ssh/host_keys.hpp"

namespace tav {

namespace {

// Sizes in points.
constexpr float kBodyMinWidth = 440.0f;
constexpr float kSmallTextSize = 11.0f;
// The emphasised text colour of the program's light style: black over the ink colour.
constexpr ImU32 kStrongText = rgb(0x000000);

// Extra space before the next item, on top of the usual item spacing.
void add_space(float height) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + height);
}

void coloured_text(ImU32 colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

// The body is never narrower than its minimum, whatever its texts are.
void reserve_body_width() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos.x =
        std::max(window->DC.CursorMaxPos.x, window->DC.CursorPos.x + kBodyMinWidth);
}

Tab* first_asking_tab(App& app) {
    for (auto& tab : app.tabs) {
        if (tab.host_key_question) return &tab;
    }
    return nullptr;
}

}  // namespace

const char* host_key_window_title(const HostKeyQuestion& question) {
    return question.changed ? tr("WARNING: host key changed", "PERINGATAN: host key berubah")
                            : tr("New server", "Server baru");
}

void host_key_prompt(const HostKeyQuestion& question, std::optional<HostKeyAnswer>& answer) {
    struct Choice {
        const char* label;
        HostKeyAnswer answer;
    };
    // A changed key can only be refused or replaced: there is no connecting without saving.
    const Choice changed[] = {
        {tr("Disconnect", "Putuskan"), HostKeyAnswer::Reject},
        {tr("Replace the saved key and connect", "Ganti host key tersimpan dan sambungkan"),
         HostKeyAnswer::TrustAndSave},
    };
    const Choice fresh[] = {
        {tr("Trust and connect", "Percayai dan sambungkan"), HostKeyAnswer::TrustAndSave},
        {tr("Connect once", "Sambungkan sekali"), HostKeyAnswer::ConnectOnce},
        {tr("Cancel", "Batal"), HostKeyAnswer::Reject},
    };
    const std::span<const Choice> choices =
        question.changed ? std::span<const Choice>(changed) : std::span<const Choice>(fresh);
    bool first = true;
    for (const Choice& c : choices) {
        if (!first) ImGui::SameLine();
        first = false;
        if (ImGui::Button(c.label)) answer = c.answer;
    }
}

void host_key_dialog(const HostKeyQuestion& question, const std::string& tab_title,
                     std::optional<HostKeyAnswer>& answer) {
    reserve_body_width();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kBodyMinWidth);

    coloured_text(kStrongText, fmt::format("{} — {}", tab_title, question.host_port));
    add_space(8.0f);
    if (question.changed) {
        coloured_text(palette::red,
                      tr("The server sent a different key from the one saved for it. Someone "
                         "may be intercepting the connection — or the server was reinstalled. "
                         "Only continue if you know why the key changed.",
                         "Server mengirim host key yang berbeda dari yang tersimpan. Bisa jadi "
                         "ada pihak yang menyadap koneksi — atau server dipasang ulang. "
                         "Lanjutkan hanya jika Anda tahu mengapa host key-nya berubah."));
    } else {
        ImGui::TextUnformatted(
            tr("First connection to this server. Check that the fingerprint matches the "
               "server's before trusting it:",
               "Koneksi pertama ke server ini. Pastikan fingerprint-nya sama dengan milik server "
               "sebelum memercayainya:"));
    }
    add_space(8.0f);

    ImGui::PushFont(gui::mono_font(gui::DefaultMonoSize));
    ImGui::TextUnformatted(question.key_type.c_str());
    coloured_text(kStrongText, question.fingerprint);
    ImGui::PopFont();
    add_space(4.0f);

    // The hint names the server's key file of the type shown, so that the user compares the
    // right fingerprint.
    ImGui::PushFont(gui::ui_font(kSmallTextSize));
    coloured_text(palette::muted, trf("On the server: ssh-keygen -lf /etc/ssh/{}",
                                      "Di server: ssh-keygen -lf /etc/ssh/{}",
                                      host_key_file_name(question.key_type)));
    ImGui::PopFont();
    add_space(10.0f);

    ImGui::PopTextWrapPos();
    host_key_prompt(question, answer);
}

void host_key_window(App& app) {
    Tab* tab = first_asking_tab(app);
    if (!tab) return;
    // Held for the frame: the body reads it while the tab still owns it.
    std::shared_ptr<HostKeyQuestion> question = tab->host_key_question;

    // The floating windows' form: a close button, not collapsible, not resizable, centred on
    // the program's window so that it cannot be dragged.
    const std::string name = std::string(host_key_window_title(*question)) + kHostKeyWindowId;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    bool open = true;
    std::optional<HostKeyAnswer> answer;
    if (ImGui::Begin(name.c_str(), &open, flags)) host_key_dialog(*question, tab->title, answer);
    ImGui::End();

    if (!open) answer = HostKeyAnswer::Reject;  // the close button counts as Cancel
    if (!answer) return;                        // asked again next frame

    tab->host_key_question.reset();
    question->reply.send(*answer);  // a check that has gone away is no error
    question.reset();
    if (*answer != HostKeyAnswer::Reject) {
        tab->status = TabStatus::connecting(tr("Authenticating…", "Autentikasi…"));
    }
}

}  // namespace tav
