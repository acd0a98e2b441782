#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/fonts.hpp"
#include "gui/icon.hpp"

namespace tav::gui {
namespace {

// A fresh ImGui context without a renderer, fonts baked.
class Fonts : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        init_fonts();
    }
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    // Sum of the atlas alpha under a glyph's rectangle.
    static long glyph_ink(const ImFontGlyph* g) {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        long sum = 0;
        const int x0 = int(g->U0 * float(w) + 0.5f), x1 = int(g->U1 * float(w) + 0.5f);
        const int y0 = int(g->V0 * float(h) + 0.5f), y1 = int(g->V1 * float(h) + 0.5f);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += pixels[y * w + x];
        return sum;
    }

    ImGuiContext* ctx_ = nullptr;
};

TEST_F(Fonts, InterfaceFontCoversTheToolbarGlyphs) {
    ImFont* font = ui_font(19);
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->FontSize, 19.0f);
    // ➕ ✖ ⟳ ℹ ▶ ● and a box-drawing line come from DejaVu or Symbola.
    for (ImWchar cp : {0x2795, 0x2716, 0x27F3, 0x2139, 0x25B6, 0x25CF, 0x2500, 0x2190}) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(cp);
        ASSERT_NE(g, nullptr) << std::hex << cp;
        EXPECT_GT(glyph_ink(g), 0) << std::hex << cp;
    }
    // 🖥 📁 📂 📥 📤 are drawn at private-use code points, inside the line.
    for (ImWchar cp : {GlyphDesktop, GlyphFolder, GlyphOpenFolder, GlyphInbox, GlyphOutbox}) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(cp);
        ASSERT_NE(g, nullptr) << std::hex << cp;
        EXPECT_GT(glyph_ink(g), 1000) << std::hex << cp;
        EXPECT_GT(g->AdvanceX, 6.0f);
        EXPECT_GE(g->Y0, -2.0f);
        EXPECT_LE(g->Y1, font->FontSize + 4.0f);
        EXPECT_LT(g->Y0, g->Y1);
    }
}

TEST_F(Fonts, MonospaceFontHasEqualAdvancesAndTheWideSymbols) {
    ImFont* mono = mono_font(DefaultMonoSize);
    ASSERT_NE(mono, nullptr);
    EXPECT_FLOAT_EQ(mono->FontSize, 13.0f);
    EXPECT_FLOAT_EQ(mono->FindGlyph('i')->AdvanceX, mono->FindGlyph('W')->AdvanceX);
    EXPECT_NE(mono->FindGlyphNoFallback(0x2588), nullptr);  // █ for terminal blocks
    // Combining marks and Vietnamese letters that terminal output carries.
    for (ImWchar cp : {ImWchar(0x0301), ImWchar(0x0308), ImWchar(0x1EA1), ImWchar(0x20AC)})
        EXPECT_NE(mono->FindGlyphNoFallback(cp), nullptr) << std::hex << cp;
    EXPECT_NE(mono->FindGlyphNoFallback(GlyphOpenFolder), nullptr);
    EXPECT_NE(ui_font(13), mono);
}

TEST_F(Fonts, DefaultFontIsTheInterfaceFontAtItsDefaultSize) {
    EXPECT_EQ(ImGui::GetIO().FontDefault, ui_font(DefaultUiSize));
}

TEST_F(Fonts, SizesRoundToWholePixels) {
    EXPECT_FLOAT_EQ(ui_font(10.5f)->FontSize, 11.0f);
    EXPECT_FLOAT_EQ(ui_font(12.5f)->FontSize, 13.0f);
    EXPECT_FALSE(fonts_need_rebuild());
}

TEST_F(Fonts, AnUnbakedSizeIsBakedByTheNextRebuild) {
    ImFont* stand_in = ui_font(24);
    ASSERT_NE(stand_in, nullptr);
    EXPECT_FLOAT_EQ(stand_in->FontSize, 19.0f);  // nearest baked size meanwhile
    ImFont* mono_stand_in = mono_font(9);
    EXPECT_FLOAT_EQ(mono_stand_in->FontSize, 12.0f);
    EXPECT_TRUE(fonts_need_rebuild());

    rebuild_fonts();
    EXPECT_FALSE(fonts_need_rebuild());
    EXPECT_FLOAT_EQ(ui_font(24)->FontSize, 24.0f);
    EXPECT_FLOAT_EQ(mono_font(9)->FontSize, 9.0f);
    // Earlier sizes survive the rebuild, and so do the wide symbols.
    EXPECT_FLOAT_EQ(ui_font(19)->FontSize, 19.0f);
    EXPECT_NE(ui_font(24)->FindGlyphNoFallback(GlyphDesktop), nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, ui_font(DefaultUiSize));
    EXPECT_FALSE(fonts_need_rebuild());
}

TEST_F(Fonts, AHeadlessFrameDrawsSymbolText) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImVec2 size;
    for (int frame = 0; frame < 2; ++frame) {  // a new window shows from its second frame
        ImGui::NewFrame();
        ImGui::Begin("w");
        ImGui::PushFont(ui_font(19));
        ImGui::TextUnformatted(symbols("\xF0\x9F\x96\xA5 \xE2\x9E\x95 \xF0\x9F\x93\xA5"));
        size = ImGui::CalcTextSize(symbols("\xF0\x9F\x93\x82"));
        ImGui::PopFont();
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_GT(size.x, 10.0f);
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST_F(Fonts, TheLogoLivesInTheAtlasNextToTheGlyphs) {
    auto logo = logo_image();
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 128);
    EXPECT_EQ(logo->height, 128);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    const int x0 = int(logo->uv0.x * float(w) + 0.5f), y0 = int(logo->uv0.y * float(h) + 0.5f);
    EXPECT_EQ(int(logo->uv1.x * float(w) + 0.5f) - x0, 128);
    auto at = [&](int x, int y) {
        return px + (std::size_t(y0 + y) * std::size_t(w) + std::size_t(x0 + x)) * 4;
    };
    EXPECT_EQ(at(0, 0)[3], 0);              // transparent corner
    const unsigned char* blue = at(6, 64);  // the accent square's edge
    EXPECT_EQ(blue[3], 255);
    EXPECT_EQ(blue[0], 0x1B);
    EXPECT_EQ(blue[1], 0x6E);
    EXPECT_EQ(blue[2], 0xC2);
    // Glyphs stay white with their coverage in alpha.
    const ImFontGlyph* g = ui_font(13)->FindGlyph('W');
    const int gx = int(g->U0 * float(w) + 0.5f), gy = int(g->V0 * float(h) + 0.5f);
    EXPECT_EQ(px[(std::size_t(gy) * std::size_t(w) + std::size_t(gx)) * 4], 255);
    rebuild_fonts();
    EXPECT_TRUE(logo_image());
}

TEST(Symbols, MapsTheWideSymbolsToTheirStandIns) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\xF0\x9F\x96\xA5 RDP", "\xEE\x80\x80 RDP"},        // 🖥
        {"\xF0\x9F\x96\xA5\xEF\xB8\x8F!", "\xEE\x80\x80!"},  // 🖥️: selector dropped
        {"\xF0\x9F\x93\x81\xF0\x9F\x93\x82", "\xEE\x80\x81\xEE\x80\x82"},  // 📁📂
        {"a\xF0\x9F\x93\xA5"
         "b\xF0\x9F\x93\xA4",
         "a\xEE\x80\x83"
         "b\xEE\x80\x84"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // other emoji untouched
        {"\xE2\x9E\x95 plain", "\xE2\x9E\x95 plain"},
        {"cut \xF0\x9F\x96", "cut \xF0\x9F\x96"},  // truncated sequence kept
        {"\xF0\x9F\x96\x41", "\xF0\x9F\x96\x41"},  // malformed sequence kept
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(with_symbols(c.in), c.out) << c.in;
}

TEST(Symbols, SeveralResultsLiveInOneStatement) {
    const char* a = symbols("\xF0\x9F\x93\xA5");
    const char* b = symbols("\xF0\x9F\x93\xA4");
    EXPECT_STREQ(a, "\xEE\x80\x83");
    EXPECT_STREQ(b, "\xEE\x80\x84");
    EXPECT_STREQ(symbols(nullptr), "");
}

TEST(Icon, EmbeddedPngIs256SquareWithTransparentCorners) {
    auto img = decode_png(app_icon_png());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 256);
    EXPECT_EQ(img->height, 256);
    ASSERT_EQ(img->pixels.size(), 256u * 256u * 4u);
    EXPECT_EQ(img->pixels[3], 0);                           // top-left corner alpha
    EXPECT_EQ(img->pixels[(128 * 256 + 20) * 4 + 3], 255);  // inside the square
    const unsigned char junk[] = {1, 2, 3, 4};
    EXPECT_FALSE(decode_png(junk));
    EXPECT_FALSE(decode_png({}));
}

}  // namespace
}  // namespace tav::gui
