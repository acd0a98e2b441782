#include "gui/frame_fingerprint.hpp"

#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

namespace tav::gui {

namespace {

// A multiply-and-shift mix over 8-byte words: fast enough for every vertex of every frame.
class Hash {
  public:
    void word(std::uint64_t w) {
        h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
        h_ ^= h_ >> 29;
    }
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        word(n);
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        std::uint64_t rest = 0;
        if (n > 0) std::memcpy(&rest, p, n);
        word(rest);
    }
    void real(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        word(bits);
    }
    std::uint64_t value() const { return h_; }

  private:
    std::uint64_t h_ = 0xCBF29CE484222325ull;
};

}  // namespace

std::uint64_t frame_fingerprint(const ImDrawData* data) {
    Hash h;
    if (data == nullptr || !data->Valid) return h.value();
    h.real(data->DisplayPos.x);
    h.real(data->DisplayPos.y);
    h.real(data->DisplaySize.x);
    h.real(data->DisplaySize.y);
    h.real(data->FramebufferScale.x);
    h.real(data->FramebufferScale.y);
    h.word(std::uint64_t(data->CmdListsCount));
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        h.bytes(list->VtxBuffer.Data, std::size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        h.bytes(list->IdxBuffer.Data, std::size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            h.real(cmd.ClipRect.x);
            h.real(cmd.ClipRect.y);
            h.real(cmd.ClipRect.z);
            h.real(cmd.ClipRect.w);
            h.word(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
            h.word(cmd.VtxOffset);
            h.word(cmd.IdxOffset);
            h.word(cmd.ElemCount);
            h.word(reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
        }
    }
    // A window that fits its content draws nothing in the frame it opens in while it measures
    // itself: it counts as part of the picture, so that frame is a change and the next one,
    // which shows the window, is drawn too.
    if (const ImGuiContext* g = ImGui::GetCurrentContext()) {
        for (const ImGuiWindow* w : g->Windows) {
            if (w->Active && w->Hidden) h.word(w->ID);
        }
    }
    return h.value();
}

}  // namespace tav::gui
