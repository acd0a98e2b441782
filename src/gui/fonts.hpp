#pragma once
// The fonts the UI draws with: DejaVu Sans for the interface, DejaVu Sans Mono for terminals,
// Symbola merged in for symbols. ImGui bakes one size per font, so sizes are baked on demand:
// a size asked for during a frame is added to the atlas before the next frame.

#include <imgui.h>

namespace tav::gui {

// Loads the font files and bakes the sizes the interface uses into the current ImGui
// context's atlas. Works without a renderer (headless tests).
void init_fonts();
// True when a size was asked for that is not baked yet; the shell then calls rebuild_fonts()
// between frames and re-uploads the atlas texture.
bool fonts_need_rebuild();
void rebuild_fonts();

// The interface font at a size in points (the nearest baked size until the exact one exists).
ImFont* ui_font(float size);
// The monospace terminal font at a size in points (same rule).
ImFont* mono_font(float size);

// Private-use code points at which the symbols above U+FFFF are drawn from Symbola.
inline constexpr ImWchar GlyphDesktop = 0xE000;     // 🖥
inline constexpr ImWchar GlyphFolder = 0xE001;      // 📁
inline constexpr ImWchar GlyphOpenFolder = 0xE002;  // 📂
inline constexpr ImWchar GlyphInbox = 0xE003;       // 📥
inline constexpr ImWchar GlyphOutbox = 0xE004;      // 📤

// Replaces the glyphs above U+FFFF in a UTF-8 text by their private-use stand-ins.
const char* symbols(const char* utf8);

}  // namespace tav::gui
