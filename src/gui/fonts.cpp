// The font atlas: DejaVu Sans and DejaVu Sans Mono with Symbola merged in for the symbols they
// lack, rasterised by FreeType, one baked font per kind and pixel size. The five symbols
// above U+FFFF that the interface shows are drawn from Symbola into custom atlas rectangles
// at private-use code points, since ImGui 1.86 only knows 16-bit characters.
#include "gui/fonts.hpp"

#include "gui/icon.hpp"

#include <imgui_freetype.h>
#include <malloc.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tav::gui {

namespace {

constexpr const char* kSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMonoPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kSymbolPath = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// Latin with its IPA, modifier letters and combining marks, Greek, Cyrillic, Latin extended
// additional (Vietnamese), punctuation, currency, combining marks for symbols, letter-like
// symbols, arrows, mathematical and technical signs, enclosed numbers, box drawing, blocks,
// shapes, symbols, dingbats, the supplemental arrows and the replacement character. Symbola
// fills what DejaVu lacks.
const ImWchar kRanges[] = {
    0x0020, 0x036F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x1E00, 0x1EFF, 0x2000, 0x206F,
    0x20A0, 0x20FF, 0x2100, 0x214F, 0x2190, 0x23FF, 0x2460, 0x24FF, 0x2500, 0x27BF,
    0x27F0, 0x27FF, 0x2900, 0x297F, 0x2B00, 0x2BFF, 0xFFFD, 0xFFFD, 0,
};

// The symbols above U+FFFF and their private-use stand-ins.
struct WideSymbol {
    char32_t codepoint;
    ImWchar stand_in;
};
constexpr std::array<WideSymbol, 5> kWideSymbols = {{
    {0x1F5A5, GlyphDesktop},
    {0x1F4C1, GlyphFolder},
    {0x1F4C2, GlyphOpenFolder},
    {0x1F4E5, GlyphInbox},
    {0x1F4E4, GlyphOutbox},
}};

constexpr int kInitialUiSizes[] = {11, 13, 14, 18, 19};
constexpr int kInitialMonoSizes[] = {12, 13};
constexpr int kMinSize = 6;
constexpr int kMaxSize = 96;

enum class Kind { Ui, Mono };

// A symbol bitmap waiting for its atlas rectangle.
struct PendingGlyph {
    int rect = -1;
    ImFont* font = nullptr;
    ImWchar stand_in = 0;
    int width = 0, height = 0, top = 0;
    std::vector<unsigned char> alpha;
};

std::optional<std::vector<unsigned char>> read_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (data.empty()) return std::nullopt;
    return data;
}

// Font files are read once per process and handed to the atlas without copies.
struct FontFiles {
    std::optional<std::vector<unsigned char>> sans, mono, symbols;
    FontFiles() : sans(read_bytes(kSansPath)), mono(read_bytes(kMonoPath)) {
        symbols = read_bytes(kSymbolPath);
    }
};

const FontFiles& font_files() {
    static const FontFiles files;
    return files;
}

// Symbola opened in FreeType for the custom glyphs.
class SymbolRasteriser {
  public:
    SymbolRasteriser() {
        const auto& data = font_files().symbols;
        if (!data || FT_Init_FreeType(&lib_) != 0) return;
        if (FT_New_Memory_Face(lib_, data->data(), FT_Long(data->size()), 0, &face_) != 0)
            face_ = nullptr;
    }
    ~SymbolRasteriser() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    SymbolRasteriser(const SymbolRasteriser&) = delete;
    SymbolRasteriser& operator=(const SymbolRasteriser&) = delete;

    // Renders one symbol at the pixel height the atlas uses for its fonts (the height of
    // ascender to descender, as ImGui's FreeType builder requests it).
    bool render(char32_t cp, int pixels, PendingGlyph& out, float& advance, float& left) {
        if (!face_) return false;
        FT_Size_RequestRec req{};
        req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        req.height = FT_Long(pixels) * 64;
        if (FT_Request_Size(face_, &req) != 0) return false;
        const FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(cp));
        if (index == 0) return false;
        if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_LIGHT) != 0) return false;
        if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
        const FT_Bitmap& bm = face_->glyph->bitmap;
        out.width = int(bm.width);
        out.height = int(bm.rows);
        out.top = face_->glyph->bitmap_top;
        out.alpha.assign(std::size_t(out.width) * std::size_t(out.height), 0);
        for (int y = 0; y < out.height; ++y) {
            const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            std::memcpy(out.alpha.data() + std::size_t(y) * std::size_t(out.width), row,
                        std::size_t(out.width));
        }
        advance = std::round(float(face_->glyph->advance.x) / 64.0f);
        left = float(face_->glyph->bitmap_left);
        return true;
    }

  private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

struct FontState {
    ImFontAtlas* atlas = nullptr;
    std::set<int> ui_sizes{std::begin(kInitialUiSizes), std::end(kInitialUiSizes)};
    std::set<int> mono_sizes{std::begin(kInitialMonoSizes), std::end(kInitialMonoSizes)};
    std::map<int, ImFont*> ui, mono;  // what the atlas holds now
    int logo_rect = -1;
    std::optional<AtlasImage> logo;  // where the logo went, kept past the atlas's input data
    bool dirty = false;
};

FontState& state() {
    static FontState s;
    return s;
}

int pixel_size(float size) {
    if (!std::isfinite(size)) return int(DefaultUiSize);
    return std::clamp(int(std::lround(size)), kMinSize, kMaxSize);
}

constexpr int kLogoSize = 128;

// The 256 px icon halved: each pixel the average of four, in premultiplied form so that
// transparent neighbours do not darken the edges.
std::optional<std::vector<std::uint8_t>> logo_pixels() {
    static const auto pixels = []() -> std::optional<std::vector<std::uint8_t>> {
        auto img = decode_png(app_icon_png());
        if (!img || img->width != 2 * kLogoSize || img->height != 2 * kLogoSize) return {};
        std::vector<std::uint8_t> out(std::size_t(kLogoSize) * kLogoSize * 4);
        for (int y = 0; y < kLogoSize; ++y) {
            for (int x = 0; x < kLogoSize; ++x) {
                unsigned sum[4] = {0, 0, 0, 0};
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const std::uint8_t* p =
                            &img->pixels[(std::size_t(2 * y + dy) * std::size_t(img->width) +
                                          std::size_t(2 * x + dx)) *
                                         4];
                        for (int c = 0; c < 3; ++c) sum[c] += unsigned(p[c]) * p[3];
                        sum[3] += p[3];
                    }
                }
                std::uint8_t* o = &out[(std::size_t(y) * kLogoSize + std::size_t(x)) * 4];
                for (int c = 0; c < 3; ++c) o[c] = sum[3] ? std::uint8_t(sum[c] / sum[3]) : 0;
                o[3] = std::uint8_t((sum[3] + 2) / 4);
            }
        }
        return out;
    }();
    return pixels;
}

void copy_logo(ImFontAtlas* atlas, int rect_index) {
    const auto pixels = logo_pixels();
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(rect_index);
    if (!pixels || !r) return;
    unsigned char* tex = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&tex, &w, &h);  // colour pixels need the RGBA form
    for (int y = 0; y < kLogoSize; ++y)
        std::memcpy(tex + (std::size_t(r->Y + y) * std::size_t(w) + r->X) * 4,
                    pixels->data() + std::size_t(y) * kLogoSize * 4, std::size_t(kLogoSize) * 4);
}

ImFont* add_font(ImFontAtlas* atlas, Kind kind, int px) {
    const FontFiles& files = font_files();
    const auto& main = kind == Kind::Ui ? files.sans : files.mono;
    ImFontConfig cfg;
    cfg.SizePixels = float(px);
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = true;
    if (!main) {
        std::snprintf(cfg.Name, sizeof cfg.Name, "built-in %d px", px);
        return atlas->AddFontDefault(&cfg);
    }
    cfg.FontDataOwnedByAtlas = false;
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s %d px",
                  kind == Kind::Ui ? "DejaVu Sans" : "DejaVu Sans Mono", px);
    // The atlas only reads the data; it never frees it (not owned).
    void* data = const_cast<unsigned char*>(main->data());
    ImFont* font = atlas->AddFontFromMemoryTTF(data, int(main->size()), float(px), &cfg, kRanges);
    if (font && files.symbols) {
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.SizePixels = float(px);
        merge.OversampleH = 1;
        merge.OversampleV = 1;
        merge.PixelSnapH = true;
        merge.FontDataOwnedByAtlas = false;
        std::snprintf(merge.Name, sizeof merge.Name, "Symbola %d px", px);
        void* sym = const_cast<unsigned char*>(files.symbols->data());
        atlas->AddFontFromMemoryTTF(sym, int(files.symbols->size()), float(px), &merge, kRanges);
    }
    return font;
}

void copy_into_atlas(ImFontAtlas* atlas, const PendingGlyph& g) {
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(g.rect);
    if (!r || r->Width != g.width || r->Height != g.height) return;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const unsigned char a = g.alpha[std::size_t(y) * std::size_t(g.width) + std::size_t(x)];
            const std::size_t at =
                std::size_t(r->Y + y) * std::size_t(atlas->TexWidth) + std::size_t(r->X + x);
            if (atlas->TexPixelsAlpha8) atlas->TexPixelsAlpha8[at] = a;
            if (atlas->TexPixelsRGBA32) atlas->TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
        }
    }
    // The glyph's vertical place is known once the font's ascent is: its bitmap top sits at
    // the baseline minus the bearing, like every other glyph of the font.
    if (auto* glyph = const_cast<ImFontGlyph*>(g.font->FindGlyphNoFallback(g.stand_in))) {
        glyph->Y0 = g.font->Ascent - float(g.top);
        glyph->Y1 = glyph->Y0 + float(g.height);
    }
}

void build_atlas() {
    FontState& s = state();
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    s.atlas = atlas;
    s.ui.clear();
    s.mono.clear();

    SymbolRasteriser raster;
    std::vector<PendingGlyph> pending;
    auto add_kind = [&](Kind kind, const std::set<int>& sizes, std::map<int, ImFont*>& out) {
        for (int px : sizes) {
            ImFont* font = add_font(atlas, kind, px);
            if (!font) continue;
            out[px] = font;
            for (const auto& sym : kWideSymbols) {
                PendingGlyph g;
                float advance = 0, left = 0;
                if (!raster.render(sym.codepoint, px, g, advance, left)) continue;
                g.font = font;
                g.stand_in = sym.stand_in;
                g.rect = atlas->AddCustomRectFontGlyph(font, sym.stand_in, g.width, g.height,
                                                       advance, ImVec2(left, 0));
                pending.push_back(std::move(g));
            }
        }
    };
    add_kind(Kind::Ui, s.ui_sizes, s.ui);
    add_kind(Kind::Mono, s.mono_sizes, s.mono);
    s.logo_rect = logo_pixels() ? atlas->AddCustomRectRegular(kLogoSize, kLogoSize) : -1;
    atlas->Build();
    for (const auto& g : pending) copy_into_atlas(atlas, g);
    if (s.logo_rect >= 0) copy_logo(atlas, s.logo_rect);
    s.logo.reset();
    if (const ImFontAtlasCustomRect* r =
            s.logo_rect >= 0 ? atlas->GetCustomRectByIndex(s.logo_rect) : nullptr) {
        AtlasImage img;
        atlas->CalcCustomRectUV(r, &img.uv0, &img.uv1);
        img.width = r->Width;
        img.height = r->Height;
        s.logo = img;
    }

    auto def = s.ui.find(pixel_size(DefaultUiSize));
    io.FontDefault = def != s.ui.end() ? def->second : nullptr;
    s.dirty = false;
}

ImFont* find_font(float size, std::set<int>& sizes, const std::map<int, ImFont*>& fonts) {
    FontState& s = state();
    const int px = pixel_size(size);
    if (auto it = fonts.find(px); it != fonts.end()) return it->second;
    if (sizes.insert(px).second) s.dirty = true;
    if (fonts.empty()) {
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        return atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];
    }
    // Nearest baked size until the next rebuild.
    auto above = fonts.lower_bound(px);
    if (above == fonts.end()) return std::prev(above)->second;
    if (above == fonts.begin()) return above->second;
    auto below = std::prev(above);
    return (px - below->first) <= (above->first - px) ? below->second : above->second;
}

}  // namespace

void init_fonts() {
    build_atlas();
}

std::optional<AtlasImage> logo_image() {
    FontState& s = state();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!s.logo || s.atlas != atlas) return std::nullopt;
    AtlasImage img = *s.logo;
    img.texture = atlas->TexID;
    return img;
}

bool fonts_need_rebuild() {
    return state().dirty;
}

void rebuild_fonts() {
    build_atlas();
}

void release_atlas_image() {
    // The image, and what it was built from (font configurations, glyph ranges, custom
    // rectangles): the baked glyphs are all that drawing needs.
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->ClearTexData();
    atlas->ClearInputData();
    // Give the freed pages back to the system, so the window's resident size drops too.
    malloc_trim(0);
}

ImFont* ui_font(float size) {
    FontState& s = state();
    return find_font(size, s.ui_sizes, s.ui);
}

ImFont* mono_font(float size) {
    FontState& s = state();
    return find_font(size, s.mono_sizes, s.mono);
}

std::string with_symbols(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == 0xF0 && i + 4 <= utf8.size()) {
            const char32_t cp = (char32_t(b & 0x07) << 18) |
                                (char32_t(static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 12) |
                                (char32_t(static_cast<unsigned char>(utf8[i + 2]) & 0x3F) << 6) |
                                char32_t(static_cast<unsigned char>(utf8[i + 3]) & 0x3F);
            const bool well_formed = (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80 &&
                                     (static_cast<unsigned char>(utf8[i + 2]) & 0xC0) == 0x80 &&
                                     (static_cast<unsigned char>(utf8[i + 3]) & 0xC0) == 0x80;
            const auto sym =
                std::find_if(kWideSymbols.begin(), kWideSymbols.end(),
                             [&](const WideSymbol& s) { return well_formed && s.codepoint == cp; });
            if (sym != kWideSymbols.end()) {
                const auto u = static_cast<unsigned>(sym->stand_in);
                out += char(0xE0 | (u >> 12));
                out += char(0x80 | ((u >> 6) & 0x3F));
                out += char(0x80 | (u & 0x3F));
                i += 4;
                // U+FE0F (emoji presentation) after the symbol has no glyph of its own.
                if (utf8.substr(i, 3) == "\xEF\xB8\x8F") i += 3;
                continue;
            }
        }
        out += utf8[i];
        ++i;
    }
    return out;
}

const char* symbols(const char* utf8) {
    thread_local std::array<std::string, 16> ring;
    thread_local std::size_t next = 0;
    std::string& slot = ring[next];
    next = (next + 1) % ring.size();
    slot = with_symbols(utf8 ? std::string_view(utf8) : std::string_view());
    return slot.c_str();
}

}  // namespace tav::gui
