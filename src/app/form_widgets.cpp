#include "app/form_widgets.hpp"

#include <string.h>  // explicit_bzero
#include <algorithm>

#include <cfloat>
#include <map>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "base/input.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "gui/fonts.hpp"

namespace tav {

bool text_entry(std::string_view text, bool enabled) {
    const ImVec2 start = ImGui::GetCursorPos();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Selectable("##entry", false, ImGuiSelectableFlags_SpanAvailWidth,
                                           ImVec2(size.x, 0.0f));
    const ImVec2 end = ImGui::GetCursorPos();
    ImGui::SetCursorPos(start);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SetCursorPos(end);
    ImGui::EndDisabled();
    return clicked && enabled;
}

void begin_limited_list(const char* id, std::size_t rows, float width, float max_height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float content = static_cast<float>(rows) * ImGui::GetTextLineHeightWithSpacing();
    const float height = std::clamp(content, ImGui::GetTextLineHeight(), max_height);
    const float bar = content > max_height ? style.ScrollbarSize : 0.0f;
    ImGui::BeginChild(id, ImVec2(width + bar + style.ItemSpacing.x, height), false);
}

void end_limited_list() {
    ImGui::EndChild();
}

bool enter_pressed() {
    for (const auto& e : frame_input().events) {
        if (e.kind != InputKind::KeyPress) continue;
        if (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER) return true;
    }
    return false;
}

bool field_can_hold(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        if (c == 0 || c > 0xFFFF) return false;
    }
    return true;
}

bool text_field(const char* id, std::string& text, float width, const char* hint,
                ImGuiInputTextFlags flags) {
    if (width != 0.0f) ImGui::SetNextItemWidth(width);
    if (!field_can_hold(text)) {
        // Shown from a copy that is never written back, so the text stays byte for byte.
        std::string shown = text;
        ImGui::InputTextWithHint(id, hint, &shown, flags | ImGuiInputTextFlags_ReadOnly);
        item_tooltip(
            tr("This text holds characters this field cannot edit (such as emoji "
               "above U+FFFF), so it is kept exactly as it is.",
               "Teks ini memuat karakter yang tidak bisa diedit di kolom ini (seperti "
               "emoji di atas U+FFFF), jadi teks disimpan persis seperti adanya."));
        return false;
    }
    const bool changed = ImGui::InputTextWithHint(id, hint, &text, flags);
    // A NUL never enters a stored text, whatever the toolkit's conversion left behind.
    std::erase(text, '\0');
    return changed;
}

namespace {

// Which of the fields that keep the keyboard focus may take it back: the one whose window
// opened last or that the user clicked last. Without this, two such windows open at once would
// take the focus from each other on every frame.
struct FocusClaim {
    ImGuiContext* context = nullptr;
    ImGuiID owner = 0;
    int owner_seen = -1;           // the last frame in which the owner was drawn
    std::map<ImGuiID, int> drawn;  // each field and the last frame it was drawn in
};

FocusClaim& focus_claim() {
    static FocusClaim claim;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (claim.context != ctx || (claim.owner_seen > ImGui::GetFrameCount())) {
        claim = FocusClaim{};
        claim.context = ctx;
    }
    return claim;
}

// Whether the keyboard is with a text field other than `field` (one the user clicked).
bool other_text_field_active(ImGuiID field) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId != 0 && g.ActiveId != field && g.InputTextState.ID == g.ActiveId;
}

template <class Draw>
bool keep_focus(const char* id, Draw draw) {
    const ImGuiID field = ImGui::GetID(id);
    const bool had_focus = ImGui::GetActiveID() == field;
    const int frame = ImGui::GetFrameCount();

    FocusClaim& claim = focus_claim();
    const auto seen = claim.drawn.find(field);
    const bool opened = seen == claim.drawn.end() || seen->second < frame - 1;
    claim.drawn.insert_or_assign(field, frame);
    std::erase_if(claim.drawn, [&](const auto& e) { return e.second < frame - 1; });
    const bool owner_gone = claim.owner == 0 || claim.owner_seen < frame - 1;
    // A click chooses the window it lands on; the field that has the keyboard keeps the claim
    // unless a click went elsewhere.
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool window_clicked =
        clicked && ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
    if (window_clicked || opened || owner_gone || (had_focus && !clicked)) claim.owner = field;
    if (claim.owner == field) claim.owner_seen = frame;

    // Asking while the field already has it would reset its cursor and selection every frame.
    if (claim.owner == field && !had_focus && !ImGui::IsAnyMouseDown() &&
        !other_text_field_active(field)) {
        ImGui::SetKeyboardFocusHere();
    }
    draw();
    return enter_pressed() && (had_focus || ImGui::IsItemActive());
}

int grow_secret(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* secret = static_cast<Secret*>(data->UserData);
        secret->reserve(static_cast<std::size_t>(data->BufSize));
        data->Buf = secret->data();
    }
    return 0;
}

}  // namespace

bool focused_field(const char* id, std::string& text, float width, const char* hint,
                   ImGuiInputTextFlags flags) {
    return keep_focus(id, [&] { text_field(id, text, width, hint, flags); });
}

bool focused_field(const char* id, Secret& secret, float width, const char* hint,
                   ImGuiInputTextFlags flags) {
    return keep_focus(id, [&] {
        if (width != 0.0f) ImGui::SetNextItemWidth(width);
        secret_input(id, hint, secret, flags);
    });
}

bool secret_input(const char* id, const char* hint, Secret& secret, ImGuiInputTextFlags flags) {
    if (secret.capacity() < 64) secret.reserve(64);
    const bool changed = ImGui::InputTextWithHint(
        id, hint, secret.data(), secret.capacity() + 1,
        flags | ImGuiInputTextFlags_Password | ImGuiInputTextFlags_CallbackResize, &grow_secret,
        &secret);
    secret.sync_size();
    return changed;
}

void forget_edited_text() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    ImGuiInputTextState& st = g->InputTextState;
    // The toolkit keeps its own copies of the text being edited (wide and UTF-8 buffers, the
    // text from before editing, the undo records).
    auto wipe = [](auto& v) {
        if (v.Data) explicit_bzero(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(*v.Data));
    };
    wipe(st.TextW);
    wipe(st.TextA);
    wipe(st.InitialTextA);
    explicit_bzero(&st.Stb, sizeof st.Stb);
    st.CurLenW = st.CurLenA = 0;
    st.TextAIsValid = false;
    if (st.ID != 0 && ImGui::GetActiveID() == st.ID) ImGui::ClearActiveID();
    st.ID = 0;
}

bool begin_floating_window(const char* name, bool* open, float min_width) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (min_width > 0.0f) {
        ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    }
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings;
    return ImGui::Begin(name, open, flags);
}

}  // namespace tav
