// The session editor's form: a grid of labels and fields, the Remote Desktop options or the
// SSH login, the tunnels of an SSH session, and Save / Cancel.
#include "app/session_editor.hpp"

#include <algorithm>
#include <cfloat>
#include <initializer_list>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/form_widgets.hpp"
#include "app/icons.hpp"
#include "app/ui_probe.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/uuid.hpp"
#include "session/passwords.hpp"

namespace tav {

namespace {

constexpr float kFieldWidth = 260.0f;
constexpr float kFolderFieldWidth = 196.0f;
constexpr float kNumberWidth = 80.0f;
constexpr float kGridAcross = 10.0f;
constexpr float kGridDown = 8.0f;
constexpr float kDragSpeed = 0.25f;
constexpr float kMenuListMaxHeight = 320.0f;

// The form's labels and fields in two columns: the label column is as wide as its widest
// label, the rows are `kGridDown` apart.
class Grid {
  public:
    explicit Grid(std::initializer_list<const char*> labels) {
        for (const char* l : labels) width_ = std::max(width_, ImGui::CalcTextSize(l).x);
        start_x_ = ImGui::GetCursorPosX();
    }
    // Starts a row: its label, then the cursor at the field column.
    void row(const char* label) {
        if (rows_++ > 0) vspace(kGridDown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::SameLine(start_x_ + width_ + kGridAcross);
    }

  private:
    float width_ = 0.0f;
    float start_x_ = 0.0f;
    int rows_ = 0;
};

bool drag_u16(const char* id, std::uint16_t& value, std::uint16_t min, std::uint16_t max,
              float width = kNumberWidth) {
    ImGui::SetNextItemWidth(width);
    return ImGui::DragScalar(id, ImGuiDataType_U16, &value, kDragSpeed, &min, &max, "%u",
                             ImGuiSliderFlags_AlwaysClamp);
}

bool drag_u32(const char* id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
              float width = kNumberWidth) {
    ImGui::SetNextItemWidth(width);
    return ImGui::DragScalar(id, ImGuiDataType_U32, &value, kDragSpeed, &min, &max, "%u",
                             ImGuiSliderFlags_AlwaysClamp);
}

bool text_field(const char* id, std::string& text, const char* hint, float width = kFieldWidth,
                ImGuiInputTextFlags flags = 0) {
    // A stored text the toolkit cannot hold is shown read-only and saved as it was.
    return tav::text_field(id, text, width, hint, flags);
}

bool password_field(const char* id, Secret& password, const char* hint) {
    ImGui::SetNextItemWidth(kFieldWidth);
    return secret_input(id, hint, password);
}

void folder_menu(std::string& group, const std::vector<std::string>& folders) {
    if (ImGui::Button(tr("Choose", "Pilih"))) ImGui::OpenPopup("##folder_choices");
    ui_probe::item("editor:choose");
    if (!ImGui::BeginPopup("##folder_choices")) return;
    const char* top = tr("(top level)", "(tingkat atas)");
    float width = ImGui::CalcTextSize(top).x;
    for (const auto& f : folders) {
        width = std::max(width, ImGui::CalcTextSize(f.data(), f.data() + f.size()).x);
    }
    std::optional<std::string> picked;
    begin_limited_list("##folders", folders.size() + 1, width, kMenuListMaxHeight);
    ImGui::PushID(-1);
    if (text_entry(top)) picked = std::string();
    ui_probe::item("editor:folder:");
    ImGui::PopID();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (text_entry(folders[i])) picked = folders[i];
        ui_probe::item("editor:folder:", folders[i]);
        ImGui::PopID();
    }
    end_limited_list();
    if (picked) {
        group = std::move(*picked);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void rdp_rows(Grid& grid, Session& s, Secret& password) {
    const bool embedded_at_start = s.rdp_embedded;
    grid.row(tr("Display", "Tampilan"));
    ImGui::Checkbox(tr("Open inside Tavorine (tab)", "Buka di dalam Tavorine (tab)"),
                    &s.rdp_embedded);
    ui_probe::item("editor:rdp_embedded");
    item_tooltip(
        tr("Shows the remote desktop inside a tab (xfreerdp placed in the window). "
           "Turn off to open a separate xfreerdp window.",
           "Menampilkan remote desktop di dalam tab (xfreerdp di dalam jendela). "
           "Matikan untuk membuka jendela xfreerdp terpisah."));
    if (!embedded_at_start) {
        grid.row("");
        ImGui::Checkbox(tr("Full screen", "Layar penuh"), &s.rdp_fullscreen);
        ui_probe::item("editor:rdp_fullscreen");
        if (!s.rdp_fullscreen) {
            grid.row(tr("Size", "Ukuran"));
            drag_u32("##rdp_width", s.rdp_width, 640, 7680);
            ui_probe::item("editor:rdp_width");
            ImGui::SameLine();
            ImGui::TextUnformatted("×");
            ImGui::SameLine();
            drag_u32("##rdp_height", s.rdp_height, 480, 4320);
        }
    }
    grid.row(tr("Password", "Kata sandi"));
    password_field(
        "##password", password,
        tr("leave empty to be asked when connecting", "kosongkan agar ditanya saat menyambung"));
    ui_probe::item("editor:password");
    grid.row("");
    ImGui::BeginDisabled(s.rdp_embedded);
    ImGui::Checkbox(tr("Hand the password to xfreerdp", "Serahkan kata sandi ke xfreerdp"),
                    &s.rdp_store_credential);
    ui_probe::item("editor:rdp_store_credential");
    ImGui::EndDisabled();
    item_tooltip(
        tr("When xfreerdp starts, the password stored for this session is handed to "
           "it on its standard input, so it can log in without asking. It never "
           "goes on a command line or into a file.",
           "Saat xfreerdp dimulai, kata sandi tersimpan sesi ini diberikan lewat "
           "standard input-nya, agar bisa masuk tanpa bertanya. Kata sandi tidak "
           "pernah ditaruh di baris perintah atau di berkas."));
}

void ssh_rows(Grid& grid, Session& s, Secret& password) {
    grid.row(tr("Authentication", "Autentikasi"));
    struct Choice {
        AuthMethod method;
        const char* label;
    };
    const Choice choices[] = {
        {AuthMethod::Password, tr("Password", "Kata sandi")},
        {AuthMethod::Key, tr("Key", "Kunci")},
        {AuthMethod::Agent, "Agent"},
    };
    bool first = true;
    for (const auto& c : choices) {
        if (!first) ImGui::SameLine();
        first = false;
        ImGui::PushID(static_cast<int>(c.method));
        if (ImGui::Selectable(c.label, s.auth == c.method, 0,
                              ImVec2(ImGui::CalcTextSize(c.label).x, 0.0f))) {
            s.auth = c.method;
        }
        ui_probe::item("editor:auth:", c.label);
        ImGui::PopID();
    }
    switch (s.auth) {
        case AuthMethod::Key:
            grid.row(tr("Key file", "Berkas kunci"));
            text_field("##key_path", s.key_path, "/home/…/.ssh/id_ed25519");
            ui_probe::item("editor:key_path");
            grid.row("Passphrase");
            password_field("##password", password,
                           tr("leave empty if none", "kosongkan bila tidak ada"));
            ui_probe::item("editor:password");
            break;
        case AuthMethod::Password: {
            grid.row(tr("Password", "Kata sandi"));
            const std::string hint = trf("kept in {}", "disimpan di {}", password_store_name());
            password_field("##password", password, hint.c_str());
            ui_probe::item("editor:password");
            break;
        }
        case AuthMethod::Agent:
            break;
    }
}

// A column of the tunnel grid: as wide as its widest cell.
float column(std::initializer_list<float> widths) {
    return std::max(widths);
}

void tunnel_section(Session& s) {
    vspace(8.0f);
    const std::string title = fmt::format("Port forwarding ({})###forwards", s.forwards.size());
    const ImGuiTreeNodeFlags flags = s.forwards.empty() ? 0 : ImGuiTreeNodeFlags_DefaultOpen;
    const bool open = ImGui::CollapsingHeader(title.c_str(), flags);
    ui_probe::item("editor:forwards:", title.substr(0, title.find("###")));
    if (!open) return;
    coloured_text(palette::muted, tr("Opened while the session is connected, on this PC only "
                                     "(127.0.0.1).",
                                     "Dibuka selama sesi tersambung, hanya di PC ini "
                                     "(127.0.0.1)."));
    if (!s.forwards.empty()) {
        const char* headers[] = {tr("Type", "Jenis"), tr("Local port", "Port lokal"),
                                 tr("Target host (from the server)", "Host tujuan (dari server)"),
                                 tr("Target port", "Port tujuan")};
        const char* any_port = tr("any, chosen by the program", "bebas, dipilih program");
        const char* remove = tr("Remove", "Hapus");
        auto text_w = [](const char* t) { return ImGui::CalcTextSize(t).x; };
        constexpr float across = 6.0f;
        const float widths[] = {
            column({text_w(headers[0]), 96.0f}),
            column({text_w(headers[1]), kNumberWidth}),
            column({text_w(headers[2]), 130.0f, text_w(any_port)}),
            column({text_w(headers[3]), kNumberWidth}),
        };
        const float x0 = ImGui::GetCursorPosX();
        float xs[5];
        xs[0] = x0;
        for (int c = 1; c < 5; ++c) xs[c] = xs[c - 1] + widths[c - 1] + across;

        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(across, 4.0f));  // the grid's spacing
        for (int c = 0; c < 4; ++c) {
            if (c > 0) ImGui::SameLine(xs[c]);
            coloured_text(palette::muted, headers[c]);
        }
        std::optional<std::size_t> removed;
        for (std::size_t i = 0; i < s.forwards.size(); ++i) {
            Forward& f = s.forwards[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::SetNextItemWidth(96.0f);
            const char* kinds[] = {"Local (-L)", "SOCKS (-D)"};
            if (ImGui::BeginCombo("##kind", kinds[f.kind == ForwardKind::Dynamic ? 1 : 0])) {
                if (ImGui::Selectable(kinds[0], f.kind == ForwardKind::Local)) {
                    f.kind = ForwardKind::Local;
                }
                if (ImGui::Selectable(kinds[1], f.kind == ForwardKind::Dynamic)) {
                    f.kind = ForwardKind::Dynamic;
                }
                ImGui::EndCombo();
            }
            ImGui::SameLine(xs[1]);
            drag_u16("##local_port", f.local_port, 1, 65535);
            ImGui::SameLine(xs[2]);
            if (f.kind == ForwardKind::Dynamic) {
                ImGui::AlignTextToFramePadding();
                coloured_text(palette::muted, any_port);
            } else {
                text_field("##target_host", f.target_host, "localhost", 130.0f);
                ui_probe::item("editor:target_host:", std::to_string(i));
                ImGui::SameLine(xs[3]);
                drag_u16("##target_port", f.target_port, 1, 65535);
            }
            ImGui::SameLine(xs[4]);
            if (ImGui::SmallButton(remove)) removed = i;
            ui_probe::item("editor:remove:", std::to_string(i));
            ImGui::PopID();
        }
        ImGui::PopStyleVar();
        if (removed) s.forwards.erase(s.forwards.begin() + static_cast<std::ptrdiff_t>(*removed));
    }
    if (ImGui::Button(tr("Add tunnel", "Tambah tunnel"))) {
        s.forwards.push_back(Forward{ForwardKind::Local, 8080, "localhost", 80});
    }
    ui_probe::item("editor:add_tunnel");
}

}  // namespace

SessionEditorState edit_session_editor(const Session& saved) {
    return SessionEditorState{clone_session(saved), {}, std::nullopt, true};
}

SessionEditorState duplicate_session_editor(const Session& saved) {
    Session copy = clone_session(saved);
    copy.id = new_uuid_v4();
    copy.name = trf("{} (copy)", "{} (salinan)", session_label(saved));
    return SessionEditorState{std::move(copy), {}, clone_session(saved), false};
}

bool session_can_be_saved(const Session& s) {
    if (trim_ws(s.host).empty() || s.port == 0) return false;
    if (s.protocol == SessionProtocol::Rdp) return true;
    if (trim_ws(s.username).empty()) return false;
    return std::all_of(s.forwards.begin(), s.forwards.end(), forward_is_usable);
}

void session_editor(Session& s, Secret& password, const std::vector<std::string>& folders,
                    EditorRequests& requests) {
    const bool rdp = s.protocol == SessionProtocol::Rdp;
    // Each session keeps its own remembered state (the tunnel section's open flag).
    ImGui::PushID(s.id.data(), s.id.data() + s.id.size());
    Grid grid({tr("Name", "Nama"), "Folder", "Host", "Port", tr("User", "Pengguna"),
               tr("Display", "Tampilan"), tr("Size", "Ukuran"), tr("Password", "Kata sandi"),
               tr("Authentication", "Autentikasi"), tr("Key file", "Berkas kunci"), "Passphrase"});

    grid.row(tr("Name", "Nama"));
    text_field("##name", s.name, rdp ? "RDP" : "SSH");
    ui_probe::item("editor:name");

    grid.row("Folder");
    text_field("##group", s.group,
               tr("optional, e.g. Production/Jakarta", "opsional, mis. Produksi/Jakarta"),
               kFolderFieldWidth);
    ui_probe::item("editor:group");
    item_tooltip(tr("A / makes a subfolder: Production/Jakarta/Web",
                    "Tanda / membuat subfolder: Produksi/Jakarta/Web"));
    ImGui::SameLine();
    folder_menu(s.group, folders);

    grid.row("Host");
    text_field("##host", s.host, tr("host name or IP address", "nama host atau alamat IP"));
    ui_probe::item("editor:host");

    grid.row("Port");
    drag_u16("##port", s.port, 1, 65535);
    ui_probe::item("editor:port");

    grid.row(tr("User", "Pengguna"));
    text_field("##user", s.username, "");
    ui_probe::item("editor:user");

    if (rdp) {
        rdp_rows(grid, s, password);
    } else {
        ssh_rows(grid, s, password);
        tunnel_section(s);
    }

    vspace(10.0f);
    const bool can_save = session_can_be_saved(s);
    ImGui::BeginDisabled(!can_save);
    if (ImGui::Button(tr("Save", "Simpan")) && can_save) requests.save = true;
    ImGui::EndDisabled();
    ui_probe::item("editor:save");
    if (!can_save) {
        item_tooltip(
            tr("Host and user are required, and every tunnel needs its ports and "
               "target host",
               "Host dan pengguna wajib diisi, dan setiap tunnel perlu port dan host "
               "tujuan"));
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel", "Batal"))) requests.cancel = true;
    ui_probe::item("editor:cancel");
    ImGui::PopID();
}

}  // namespace tav
