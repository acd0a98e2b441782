// The SSH key generator window.
#include "tools/keygen_window.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <openssl/crypto.h>

#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "gui/ui_probe.hpp"
#include "platform/dialogs.hpp"
#include "tools/tool_form.hpp"
#include "tools/tool_window.hpp"
#include "tools/tools_list.hpp"

namespace tav {

namespace fs = std::filesystem;

namespace {

// Keys still being made when their window closed. The program waits for them as it ends, so
// that no generation runs into the crypto library's own clean-up at exit.
class RunningKeygens {
  public:
    static RunningKeygens& get() {
        // Made after the crypto library has set up its exit handler, so torn down before it.
        // An empty option set returns at once without setting anything up; asking for the error
        // texts (which the key errors use) does the whole set-up, exit handler included.
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        static RunningKeygens running;
        return running;
    }
    void begin() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) done_.notify_all();
    }
    ~RunningKeygens() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    int count_ = 0;
};

}  // namespace

namespace {

using namespace keygen_metrics;
using namespace std::chrono_literals;

// Emphasis in the program's light style: black over the ink colour.
constexpr ImU32 kStrong = IM_COL32(0x00, 0x00, 0x00, 0xFF);

void show_key_type_choice(KeyType& key_type) {
    int choice = key_type == KeyType::Ed25519 ? 0 : 1;
    ImGui::RadioButton(tr("Ed25519 (recommended)", "Ed25519 (disarankan)"), &choice, 0);
    ui_probe::item("keygen.type.ed25519");
    ImGui::SameLine();
    ImGui::RadioButton(tr("RSA 4096 (old servers)", "RSA 4096 (server lama)"), &choice, 1);
    ui_probe::item("keygen.type.rsa");
    key_type = choice == 0 ? KeyType::Ed25519 : KeyType::Rsa4096;
}

void show_keygen_form(KeygenState& s) {
    if (tool_form::begin_grid("##keygen_form", 2, {12.0f, 8.0f})) {
        tool_form::label(tr("Type", "Jenis"));
        show_key_type_choice(s.key_type);
        tool_form::label(tr("Comment", "Komentar"));
        ImGui::SetNextItemWidth(field_width);
        ImGui::InputText("##comment", &s.comment);
        ui_probe::item("keygen.comment");
        tool_form::label("Passphrase");
        ImGui::SetNextItemWidth(field_width);
        ImGui::InputTextWithHint("##passphrase", tr("optional", "opsional"), &s.passphrase,
                                 ImGuiInputTextFlags_Password);
        ui_probe::item("keygen.passphrase");
        tool_form::label(tr("Repeat", "Ulangi"));
        ImGui::SetNextItemWidth(field_width);
        ImGui::InputText("##repeat", &s.repeat, ImGuiInputTextFlags_Password);
        ui_probe::item("keygen.repeat");
        tool_form::end_grid();
    }
}

// A turning arc the height of a line of text; frames keep coming while it shows.
void spinner(const GuiHandle& gui) {
    const float size = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({size, size});
    ui_probe::item("keygen.spinner");
    const ImVec2 centre{at.x + size * 0.5f, at.y + size * 0.5f};
    const float radius = size * 0.35f;
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.2f, 24);
    draw->PathStroke(palette::accent, 0, 2.5f);
    gui.request_repaint_after(33ms);
}

void start_keygen(bool mismatch, KeygenState& s, const GuiHandle& gui) {
    ImGui::BeginDisabled(mismatch || s.slot.has_value());
    const bool clicked = tool_form::button(tr("Generate", "Buat"), "keygen.generate");
    ImGui::EndDisabled();
    if (clicked) {
        s.result.reset();
        s.replace_question.reset();
        auto slot = std::make_shared<ResultSlot<KeygenResult>>();
        RunningKeygens::get().begin();
        std::thread([type = s.key_type, comment = s.comment, passphrase = s.passphrase, slot,
                     gui]() mutable {
            run_keygen(type, std::move(comment), std::move(passphrase), std::move(slot),
                       std::move(gui));
            // This thread's own crypto state goes before the program may end: freed at the
            // thread's exit instead, it races the library's clean-up and is lost.
            OPENSSL_thread_stop();
            RunningKeygens::get().end();
        }).detach();
        s.slot = std::move(slot);
    }
    if (s.slot) {
        ImGui::SameLine();
        spinner(gui);
        if (s.key_type != KeyType::Ed25519) {
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            coloured_text(palette::muted,
                          tr("RSA takes a few seconds…", "RSA butuh beberapa detik…"), note_size);
        }
    }
}

void write_key_pair(KeygenState& s, const fs::path& chosen) {
    const fs::path pub = public_key_path(chosen);
    if (auto saved = save_key_pair(chosen, *s.result); !saved) {
        s.message =
            ToolMessage{trf("Could not save: {}", "Gagal menyimpan: {}", saved.error()), false};
        return;
    }
    s.message = ToolMessage{
        trf("Saved {} and {}.", "Tersimpan {} dan {}.", chosen.string(), pub.string()), true};
}

bool exists_at(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// The save dialog, then the pair is written; a pair already there is replaced only after our
// question naming both files has been answered.
void save_private_key(KeygenState& s) {
    SaveFileOptions options;
    options.start_folder = key_save_folder();
    options.proposed_name = s.result->key_type == KeyType::Ed25519 ? "id_ed25519" : "id_rsa";
    options.confirm_replace = false;  // our own question names the ".pub" file too
    const std::optional<fs::path> chosen = save_file_dialog(options);
    if (!chosen) return;
    if (exists_at(*chosen) || exists_at(public_key_path(*chosen))) {
        s.replace_question = *chosen;
        return;
    }
    write_key_pair(s, *chosen);
}

void show_replace_question(KeygenState& s) {
    const fs::path& chosen = *s.replace_question;
    wrapped_text(palette::red, replace_question_text(chosen));
    if (tool_form::button(tr("Replace", "Ganti"), "keygen.replace.yes")) {
        const fs::path path = chosen;
        s.replace_question.reset();
        write_key_pair(s, path);
        return;
    }
    ImGui::SameLine();
    if (tool_form::button(tr("Cancel", "Batal"), "keygen.replace.no")) s.replace_question.reset();
}

void show_keygen_actions(KeygenState& s) {
    if (tool_form::button(tr("Copy public key", "Salin public key"), "keygen.copy")) {
        ImGui::SetClipboardText(s.result->public_key.c_str());
        s.message = ToolMessage{tr("Public key copied.", "Public key disalin."), true};
    }
    ImGui::SameLine();
    if (tool_form::button(tr("Save private key…", "Simpan private key…"), "keygen.save"))
        save_private_key(s);
}

void show_generated_key(KeygenState& s) {
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong);
    ImGui::TextUnformatted("Public key");
    ImGui::PopStyleColor();
    ImGui::PushFont(gui::mono_font(gui::DefaultMonoSize));
    const float height =
        ImGui::GetTextLineHeight() * 3.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
    // Read-only: the text can be selected and copied, never changed.
    ImGui::InputTextMultiline("##public_key", &s.result->public_key, {-FLT_MIN, height},
                              ImGuiInputTextFlags_ReadOnly);
    ui_probe::item("keygen.public_key");
    ImGui::PopFont();
    coloured_text(palette::muted, fingerprint_line(s.result->fingerprint), note_size);
    ui_probe::item("keygen.fingerprint");
    show_keygen_actions(s);
    if (s.replace_question) show_replace_question(s);
    wrapped_text(palette::muted,
                 tr("Put the public key in ~/.ssh/authorized_keys on the server, then choose the "
                    "private key in the session (Authentication: Key).",
                    "Taruh public key di ~/.ssh/authorized_keys pada server, lalu pilih private "
                    "key di sesi (Autentikasi: Key)."),
                 note_size);
}

}  // namespace

void run_keygen(KeyType type, std::string comment, std::string passphrase,
                SharedSlot<KeygenResult> slot, GuiHandle gui) {
    auto key = generate_ssh_key(type, comment, passphrase);
    if (key) {
        slot->put(KeygenResult{std::move(*key)});
    } else {
        slot->put(KeygenResult{std::move(key.error())});
    }
    gui.request_repaint();
}

void apply_keygen_outcome(KeygenState& s) {
    if (!s.slot) return;
    std::optional<KeygenResult> outcome = (*s.slot)->take();
    if (!outcome) return;
    s.slot.reset();
    if (auto* key = std::get_if<GeneratedKey>(&*outcome)) {
        s.result = std::move(*key);
        s.message.reset();
    } else {
        s.message = ToolMessage{std::get<std::string>(*outcome), false};
    }
}

std::optional<fs::path> key_save_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    const fs::path folder = fs::path(home) / ".ssh";
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    // Only a folder made here gets its mode; one that exists is the user's to keep as it is.
    (void)::mkdir(folder.c_str(), 0700);
    return folder;
}

std::string replace_question_text(const fs::path& private_key) {
    return trf("{} or {} already exists. Replace both?", "{} atau {} sudah ada. Ganti keduanya?",
               private_key.string(), public_key_path(private_key).string());
}

std::string fingerprint_line(std::string_view fingerprint) {
    constexpr std::string_view prefix = "SHA256:";
    while (fingerprint.starts_with(prefix)) fingerprint.remove_prefix(prefix.size());
    return fmt::format("SHA256 {}", fingerprint);
}

void show_keygen_window(KeygenState& s, const GuiHandle& gui) {
    show_keygen_form(s);
    const bool mismatch = s.passphrase != s.repeat;
    if (mismatch) {
        coloured_text(palette::red, tr("The passphrases differ.", "Passphrase tidak sama."));
        ui_probe::item("keygen.mismatch");
    }
    start_keygen(mismatch, s, gui);
    if (s.message) wrapped_text(s.message->ok ? palette::green : palette::red, s.message->text);
    if (s.result) show_generated_key(s);
}

void keygen_tool(std::optional<KeygenState>& state, const GuiHandle& gui) {
    if (!state) return;
    apply_keygen_outcome(*state);
    const bool open = tool_window(ToolKind::KeyGenerator, tool_title(ToolKind::KeyGenerator),
                                  [&] { show_keygen_window(*state, gui); });
    if (!open) state.reset();
}

}  // namespace tav
