#pragma once
// The fonts the UI draws with: DejaVu Sans for the interface, DejaVu Sans Mono for terminals,
// Symbola merged in for symbols. ImGui bakes one size per font, so sizes are baked on demand:
// a size asked for during a frame is added to the atlas before the next frame.
//
// Sizes are whole pixels (the FreeType rasteriser's unit): a request for 10.5 gets the 11 px
// font, 12.5 the 13 px one. ImFont pointers are valid until the next rebuild_fonts(): take
// them each frame, never keep them.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace tav::gui {

// The interface's body text and the terminal's default size.
inline constexpr float DefaultUiSize = 13.0f;
inline constexpr float DefaultMonoSize = 13.0f;

// Loads the font files and bakes the sizes the interface uses into the current ImGui
// context's atlas; the default font becomes the interface font at DefaultUiSize. Works
// without a renderer (headless tests). When a font file is missing, the toolkit's built-in
// font stands in for it.
void init_fonts();
// True when a size was asked for that is not baked yet; the shell then calls rebuild_fonts()
// between frames and re-uploads the atlas texture.
bool fonts_need_rebuild();
// Bakes the atlas again with every size asked for so far. Never call it inside a frame.
void rebuild_fonts();
// Frees the atlas image and the input it was baked from once the renderer has uploaded it
// (the glyphs and the logo stay usable); the next rebuild_fonts() bakes everything again.
void release_atlas_image();

// The interface font at a size in points (the nearest baked size until the exact one exists).
ImFont* ui_font(float size);
// The monospace terminal font at a size in points (same rule).
ImFont* mono_font(float size);

// The program's icon baked into the font atlas (128 x 128 pixels, straight alpha), so that
// both renderers draw it: ImGui 1.86's Vulkan backend only ever binds the atlas texture.
// Draw it with ImGui::Image(img.texture, size, img.uv0, img.uv1). None when the icon could not
// be decoded. Valid until the next rebuild_fonts(), like the fonts.
struct AtlasImage {
    ImTextureID texture = nullptr;
    ImVec2 uv0, uv1;
    int width = 0, height = 0;
};
std::optional<AtlasImage> logo_image();

// Private-use code points at which the symbols above U+FFFF are drawn from Symbola.
inline constexpr ImWchar GlyphDesktop = 0xE000;     // 🖥
inline constexpr ImWchar GlyphFolder = 0xE001;      // 📁
inline constexpr ImWchar GlyphOpenFolder = 0xE002;  // 📂
inline constexpr ImWchar GlyphInbox = 0xE003;       // 📥
inline constexpr ImWchar GlyphOutbox = 0xE004;      // 📤

// Replaces the glyphs above U+FFFF in a UTF-8 text by their private-use stand-ins (an emoji
// variation selector after one of them is dropped). The pointer stays valid for the next 15
// calls on the same thread, so several calls can feed one statement.
const char* symbols(const char* utf8);
// The same as a string the caller owns.
std::string with_symbols(std::string_view utf8);

}  // namespace tav::gui
