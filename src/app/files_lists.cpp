#include "app/files_lists.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/ui_probe.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "sftp/size_text.hpp"

namespace tav {

namespace {

constexpr float heading_size = 11.5f;
constexpr float name_size = 12.0f;
constexpr float status_size = 11.0f;

template <class T>
bool holds(const auto& v) {
    return std::holds_alternative<T>(v);
}

// A heading in accent blue with, when `clear` is offered, its Clear button on the same row.
// Returns whether Clear was clicked.
bool heading_with_clear(const char* heading, bool clear, const char* probe) {
    coloured_text(palette::accent, heading, heading_size);
    if (!clear) return false;
    ImGui::SameLine();
    ImGui::PushID(probe);
    const bool clicked = ImGui::SmallButton(tr("Clear", "Bersihkan"));
    ImGui::PopID();
    ui_probe::item(probe);
    return clicked;
}

// A line of a row, with the whole text as its tooltip when the panel is too narrow for it.
void row_line(ImU32 colour, const std::string& text, float size) {
    const float room = ImGui::GetContentRegionAvail().x;
    coloured_text(colour, text, size);
    if (ImGui::GetItemRectSize().x > room) item_tooltip(text);
}

float small_button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

struct StatusLine {
    ImU32 colour;
    std::string text;
};

StatusLine edit_status_line(const EditEntry& edit) {
    struct Line {
        const EditEntry& edit;
        StatusLine operator()(const edit_status::Downloading&) const {
            return {palette::muted, tr("Downloading…", "Mengunduh…")};
        }
        StatusLine operator()(const edit_status::Open&) const {
            return {palette::muted,
                    trf("Open in {} — saving uploads it", "Terbuka di {} — simpan untuk mengunggah",
                        editor_name(edit.use_notepad))};
        }
        StatusLine operator()(const edit_status::Uploaded& s) const {
            return {palette::green,
                    trf("Saved to the server at {}", "Tersimpan di server pukul {}", s.time)};
        }
        StatusLine operator()(const edit_status::UploadFailed& s) const {
            return {palette::red, trf("Not uploaded: {}", "Gagal diunggah: {}", s.error)};
        }
        StatusLine operator()(const edit_status::Stopped& s) const {
            return {palette::muted, s.reason};
        }
    };
    return std::visit(Line{edit}, edit.status);
}

bool offers_open(const EditStatus& status) {
    return holds<edit_status::Open>(status) || holds<edit_status::Uploaded>(status) ||
           holds<edit_status::UploadFailed>(status);
}

const char* direction_word(const Transfer& t) {
    return t.is_upload ? tr("Upload", "Unggah") : tr("Download", "Unduh");
}

void transfer_row(const Transfer& t) {
    const std::string key = std::to_string(t.id);
    ImGui::PushID(key.c_str());
    if (holds<transfer_state::Done>(t.state)) {
        row_line(palette::green,
                 fmt::format("✔ {} {} ({})", direction_word(t), t.name, size_text(t.total)),
                 heading_size);
    } else if (const auto* failed = std::get_if<transfer_state::Failed>(&t.state)) {
        row_line(
            palette::red,
            trf("{} {} failed: {}", "{} {} gagal: {}", direction_word(t), t.name, failed->error),
            heading_size);
    } else {
        const float fraction =
            t.total == 0 ? 0.0f
                         : static_cast<float>(std::min(
                               1.0, static_cast<double>(t.done) / static_cast<double>(t.total)));
        const std::string text = fmt::format("{} {} — {} / {}", direction_word(t), t.name,
                                             size_text(t.done), size_text(t.total));
        // The bar is 14 high: its text takes the rows' small size so that it is not cut.
        ImGui::PushFont(gui::ui_font(heading_size));
        ImGui::ProgressBar(fraction, ImVec2(ImGui::GetContentRegionAvail().x, 14.0f), text.c_str());
        const bool cut = ImGui::CalcTextSize(text.c_str()).x > ImGui::GetItemRectSize().x;
        ImGui::PopFont();
        if (cut) item_tooltip(text);
    }
    ui_probe::item("transfers/row/", key);
    ImGui::PopID();
}

}  // namespace

void edits_header(std::vector<EditEntry>& edits) {
    const bool any_stopped = std::any_of(edits.begin(), edits.end(), [](const EditEntry& e) {
        return holds<edit_status::Stopped>(e.status);
    });
    if (heading_with_clear(tr("Editing", "Disunting"), any_stopped, "edits/clear")) {
        std::erase_if(edits,
                      [](const EditEntry& e) { return holds<edit_status::Stopped>(e.status); });
    }
}

void edit_row_buttons(const EditEntry& edit, bool offer_open, EditClicks& clicks) {
    const std::string key = std::to_string(edit.id);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Laid out from the right edge leftwards: Stop, then Open.
    float right = ImGui::GetWindowContentRegionMax().x;
    if (!holds<edit_status::Stopped>(edit.status)) {
        const char* stop = tr("Stop", "Berhenti");
        right -= small_button_width(stop);
        ImGui::SameLine(right);
        if (ImGui::SmallButton(stop)) clicks.stop = edit.id;
        ui_probe::item("edits/stop/", key);
        right -= style.ItemSpacing.x;
    }
    if (offer_open) {
        const char* open = tr("Open", "Buka");
        right -= small_button_width(open);
        ImGui::SameLine(right);
        if (ImGui::SmallButton(open)) clicks.open = edit.id;
        ui_probe::item("edits/open/", key);
    }
}

void edit_row(const EditEntry& edit, EditClicks& clicks) {
    const bool offer_open = offers_open(edit.status);
    // A long name is cut where the buttons begin rather than drawn under them.
    float buttons = 0.0f;
    if (!holds<edit_status::Stopped>(edit.status)) {
        buttons += small_button_width(tr("Stop", "Berhenti")) + ImGui::GetStyle().ItemSpacing.x;
    }
    if (offer_open) {
        buttons += small_button_width(tr("Open", "Buka")) + ImGui::GetStyle().ItemSpacing.x;
    }
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - buttons;
    ImGui::PushClipRect(start, ImVec2(std::max(start.x, limit), start.y + 1000.0f), true);
    coloured_text(palette::ink, edit.name, name_size);
    ImGui::PopClipRect();
    item_tooltip(fmt::format("{}\n{}", edit.remote, editor_name(edit.use_notepad)));
    ui_probe::item("edits/name/", std::to_string(edit.id));
    edit_row_buttons(edit, offer_open, clicks);
}

void transfers_header(std::vector<Transfer>& transfers) {
    const bool any_ended = std::any_of(transfers.begin(), transfers.end(), [](const Transfer& t) {
        return !holds<transfer_state::Running>(t.state);
    });
    if (heading_with_clear("Transfer", any_ended, "transfers/clear")) {
        std::erase_if(transfers,
                      [](const Transfer& t) { return !holds<transfer_state::Running>(t.state); });
    }
}

void edit_list(SftpPanel& panel) {
    if (panel.edits.empty()) return;
    ImGui::Separator();
    edits_header(panel.edits);
    EditClicks clicks;
    const std::size_t shown = std::min(panel.edits.size(), edit_rows_shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const EditEntry& edit = panel.edits[panel.edits.size() - 1 - i];
        ImGui::PushID(std::to_string(edit.id).c_str());
        edit_row(edit, clicks);
        const StatusLine line = edit_status_line(edit);
        row_line(line.colour, line.text, status_size);
        ImGui::PopID();
    }
    auto by_id = [&](std::uint64_t id) {
        return std::find_if(panel.edits.begin(), panel.edits.end(),
                            [id](const EditEntry& e) { return e.id == id; });
    };
    if (clicks.stop) {
        panel.requests.push_back(sftp_req::StopEdit{*clicks.stop});
        if (auto it = by_id(*clicks.stop); it != panel.edits.end()) {
            it->status =
                edit_status::Stopped{tr("stopped — later saves are not uploaded",
                                        "dihentikan — simpanan berikutnya tidak diunggah")};
        }
    }
    if (clicks.open) {
        if (auto it = by_id(*clicks.open); it != panel.edits.end()) {
            if (auto started = open_in_editor(it->use_notepad, it->local); !started) {
                panel.error = started.error().full();
            }
        }
    }
}

void transfer_list(SftpPanel& panel) {
    if (panel.transfers.empty()) return;
    ImGui::Separator();
    transfers_header(panel.transfers);
    const std::size_t shown = std::min(panel.transfers.size(), transfer_rows_shown);
    for (std::size_t i = 0; i < shown; ++i) {
        transfer_row(panel.transfers[panel.transfers.size() - 1 - i]);
    }
}

}  // namespace tav
