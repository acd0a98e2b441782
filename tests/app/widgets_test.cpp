// The program's own widgets, vector icons, status bar and accent stripe, drawn in headless ImGui
// frames and checked on their draw lists, plus the pure geometry and colour rules.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/icons.hpp"
#include "app/status_bar.hpp"
#include "app/text_draw.hpp"
#include "app/widgets.hpp"
#include "gui/fonts.hpp"
#include "support/headless_imgui.hpp"

namespace tav {
namespace {

// ---------------------------------------------------------------------------------------------
// A headless ImGui context with one full-size window to draw into.

const ImVec2 far_away{-1000.0f, -1000.0f};

class Gui : public ::testing::Test {
  protected:
    void SetUp() override { ctx_ = test::create_headless_context({800.0f, 600.0f}); }
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    // One frame with the pointer at `mouse` and the primary button down or up; `body` runs
    // inside the window "test" (top-left at 0,0, padding 10).
    void frame(ImVec2 mouse, bool down, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0.0f, 0.0f});
        ImGui::SetNextWindowSize({800.0f, 600.0f});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0f, 10.0f});
        ImGui::Begin("test", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        body();
        ImGui::End();
        ImGui::Render();
    }

    ImGuiContext* ctx_ = nullptr;
};

ImVec2 centre(const WidgetResponse& r) {
    return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f};
}

// The colours of the vertices a call added to the current window's draw list.
std::multiset<ImU32> painted_colours(const std::function<void()>& paint) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int from = dl->VtxBuffer.Size;
    paint();
    std::multiset<ImU32> out;
    for (int i = from; i < dl->VtxBuffer.Size; ++i) out.insert(dl->VtxBuffer[i].col);
    return out;
}

bool has(const std::multiset<ImU32>& s, ImU32 c) {
    return s.count(c) > 0;
}

float fan_area(ImVec2 a, ImVec2 b, ImVec2 c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// ---------------------------------------------------------------------------------------------
// Colours

TEST(Colours, FadedFormMultipliesPremultipliedChannels) {
    EXPECT_EQ(faded_premultiplied(premultiplied(rgb(0xFFFFFF))), (Rgba8{89, 89, 89, 89}));
    // ImGui draws straight alpha: the same white at opacity 89/255.
    EXPECT_EQ(faded(rgb(0xFFFFFF)), rgb(0xFFFFFF, 89));
    // #1B6EC2: 27, 110, 194 -> 9 (9.45 + 0.5), 39 (38.5 + 0.5 rounds up), 68 (67.9 + 0.5).
    EXPECT_EQ(faded_premultiplied(premultiplied(rgb(0x1B6EC2))), (Rgba8{9, 39, 68, 89}));
    // Every opaque colour gets alpha 89, and unmultiplying restores nearly the same hue.
    for (std::uint32_t hex : {0x000000u, 0x1A8F53u, 0xC03B2Bu, 0xF2C14Eu, 0x2B3138u}) {
        const ImU32 f = faded(rgb(hex));
        EXPECT_EQ(f >> IM_COL32_A_SHIFT, 89u) << std::hex << hex;
        for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
            const int want = static_cast<int>((rgb(hex) >> shift) & 0xFF);
            EXPECT_NEAR(static_cast<int>((f >> shift) & 0xFF), want, 2) << std::hex << hex;
        }
    }
    // Halves round up, also where 0.35 times the channel is not exact in binary (90, 170).
    struct Fade {
        std::uint8_t in, out;
    };
    for (const Fade& c : {Fade{0, 0}, Fade{1, 0}, Fade{2, 1}, Fade{90, 32}, Fade{110, 39},
                          Fade{170, 60}, Fade{200, 70}, Fade{254, 89}, Fade{255, 89}}) {
        EXPECT_EQ(faded_premultiplied(Rgba8{c.in, c.in, c.in, c.in}),
                  (Rgba8{c.out, c.out, c.out, c.out}))
            << int(c.in);
    }
    EXPECT_EQ(faded(0), 0u);
    // A colour that is already translucent is faded from its premultiplied form.
    EXPECT_EQ(premultiplied(rgb(0xFFFFFF, 128)), (Rgba8{128, 128, 128, 128}));
    EXPECT_EQ(faded_premultiplied(Rgba8{128, 128, 128, 128}), (Rgba8{45, 45, 45, 45}));
}

TEST(Colours, StatusKindsPickTextAndFill) {
    struct Case {
        StatusKind kind;
        std::uint32_t text, fill;
    };
    for (const Case& c : {Case{StatusKind::Plain, 0x6A737D, 0xF4F6F8},
                          Case{StatusKind::Success, 0x1A8F53, 0xE3F5EA},
                          Case{StatusKind::Error, 0xC03B2B, 0xFDF1E1}}) {
        EXPECT_EQ(status_text_colour(c.kind), rgb(c.text)) << int(c.kind);
        EXPECT_EQ(status_fill_colour(c.kind), rgb(c.fill)) << int(c.kind);
    }
    EXPECT_EQ(static_cast<int>(StatusKind::Error), 2);
    EXPECT_EQ(sizeof(StatusKind), 1u);
}

// ---------------------------------------------------------------------------------------------
// Icon geometry

TEST(Icons, ReloadArcMatchesWorkedValues) {
    const auto shapes = icon_shapes(IconKind::Reload, {0, 0}, {100, 100});
    ASSERT_EQ(shapes.size(), 2u);
    const IconShape& arc = shapes[0];
    EXPECT_EQ(arc.type, IconShape::Type::Stroke);
    EXPECT_EQ(arc.thickness, 2.0f);
    EXPECT_EQ(arc.colour, rgb(0x1B6EC2));
    ASSERT_EQ(arc.points.size(), 25u);
    const auto near = [](ImVec2 p, float x, float y) {
        EXPECT_NEAR(p.x, x, 0.005f);
        EXPECT_NEAR(p.y, y, 0.005f);
    };
    near(arc.points[0], 68.00f, 18.82f);
    near(arc.points[1], 73.74f, 22.93f);
    near(arc.points[24], 18.82f, 32.00f);
    // Every arc point lies on the circle of radius 36 about the centre.
    for (ImVec2 p : arc.points) EXPECT_NEAR(std::hypot(p.x - 50, p.y - 50), 36.0f, 1e-3f);

    const IconShape& head = shapes[1];
    EXPECT_EQ(head.type, IconShape::Type::FilledPolygon);
    ASSERT_EQ(head.points.size(), 3u);
    near(head.points[0], 72.00f, -1.18f);  // 0.0118 of the width above the box: not clipped
    near(head.points[1], 85.00f, 28.82f);
    near(head.points[2], 53.00f, 20.82f);
}

TEST(Icons, CirclesAndTheirOffsetsScaleWithTheWidthOnly) {
    // A box 100 wide and 50 high at (10, 20).
    const auto reload = icon_shapes(IconKind::Reload, {10, 20}, {110, 70});
    const ImVec2 s = reload[0].points[0];
    EXPECT_NEAR(s.x, 60.0f + 18.0f, 1e-3f);  // centre (60, 45), radius 36
    EXPECT_NEAR(s.y, 45.0f - 31.1769f, 1e-3f);
    EXPECT_NEAR(reload[1].points[0].y, s.y - 20.0f, 1e-3f);

    const auto nf = icon_shapes(IconKind::NewFolder, {10, 20}, {110, 70});
    ASSERT_EQ(nf.size(), 6u);
    const IconShape& badge = nf[3];
    EXPECT_EQ(badge.type, IconShape::Type::FilledCircle);
    EXPECT_NEAR(badge.points[0].x, 86.0f, 1e-3f);
    EXPECT_NEAR(badge.points[0].y, 57.0f, 1e-3f);
    EXPECT_NEAR(badge.radius, 25.0f, 1e-3f);
    // The plus: 13 either side of the centre, horizontally and vertically.
    EXPECT_NEAR(nf[4].points[0].x, 73.0f, 1e-3f);
    EXPECT_NEAR(nf[4].points[1].x, 99.0f, 1e-3f);
    EXPECT_NEAR(nf[5].points[0].y, 44.0f, 1e-3f);
    EXPECT_NEAR(nf[5].points[1].y, 70.0f, 1e-3f);
    EXPECT_EQ(nf[4].thickness, 1.7f);

    // Other coordinates scale per axis: the Tools band runs 0.48..0.56 of the height.
    const auto tools = icon_shapes(IconKind::Tools, {10, 20}, {110, 70});
    EXPECT_NEAR(tools[2].points[0].y, 44.0f, 1e-3f);
    EXPECT_NEAR(tools[2].points[1].x, 104.0f, 1e-3f);
    EXPECT_EQ(tools[2].radius, 0.0f);
}

TEST(Icons, ShapesComeInPaintingOrder) {
    using T = IconShape::Type;
    struct Shape {
        T type;
        std::uint32_t hex;
    };
    const std::vector<Shape> folder = {
        {T::FilledRect, 0xB05C04}, {T::FilledRect, 0xB05C04}, {T::FilledPolygon, 0xD97206}};
    std::vector<Shape> new_folder = folder;
    new_folder.insert(new_folder.end(),
                      {{T::FilledCircle, 0x1A8F53}, {T::Stroke, 0xFFFFFF}, {T::Stroke, 0xFFFFFF}});
    const std::vector<std::pair<IconKind, std::vector<Shape>>> cases = {
        {IconKind::Sessions,
         {{T::FilledRect, 0x2B3138},
          {T::Stroke, 0x5FD38A},
          {T::Stroke, 0xFFFFFF},
          {T::Stroke, 0x6A737D},
          {T::Stroke, 0x6A737D}}},
        {IconKind::Files, folder},
        {IconKind::Up, {{T::FilledPolygon, 0x1A8F53}}},
        {IconKind::Reload, {{T::Stroke, 0x1B6EC2}, {T::FilledPolygon, 0x1B6EC2}}},
        {IconKind::NewFolder, new_folder},
        {IconKind::Upload,
         {{T::Stroke, 0x6A737D}, {T::Stroke, 0x1B6EC2}, {T::FilledPolygon, 0x1B6EC2}}},
        {IconKind::Download,
         {{T::Stroke, 0x6A737D}, {T::Stroke, 0x1A8F53}, {T::FilledPolygon, 0x1A8F53}}},
        {IconKind::Tools,
         {{T::Stroke, 0x6A737D},
          {T::FilledRect, 0xC03B2B},
          {T::FilledRect, 0x8E2A1F},
          {T::FilledRect, 0xF2C14E}}},
    };
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(icon_kind_count));
    for (const auto& [kind, want] : cases) {
        const auto got = icon_shapes(kind, {0, 0}, {16, 16});
        ASSERT_EQ(got.size(), want.size()) << int(kind);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].type, want[i].type) << int(kind) << " shape " << i;
            EXPECT_EQ(got[i].colour, rgb(want[i].hex)) << int(kind) << " shape " << i;
        }
    }
    // The tray is an open polyline of four points, the same in both tray icons.
    const auto up = icon_shapes(IconKind::Upload, {0, 0}, {18, 18});
    const auto down = icon_shapes(IconKind::Download, {0, 0}, {18, 18});
    EXPECT_EQ(up[0].points.size(), 4u);
    ASSERT_EQ(down[0].points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(up[0].points[i].x, down[0].points[i].x);
        EXPECT_EQ(up[0].points[i].y, down[0].points[i].y);
    }
    EXPECT_EQ(up[0].thickness, 1.8f);
}

// Every filled polygon must be covered exactly by the fan from its first point: that is how
// fill_polygon cuts it (the Up arrow is concave).
TEST(Icons, FilledPolygonsAreFansFromTheirFirstPoint) {
    for (int k = 0; k < icon_kind_count; ++k) {
        for (const IconShape& s : icon_shapes(static_cast<IconKind>(k), {0, 0}, {18, 18})) {
            if (s.type != IconShape::Type::FilledPolygon) continue;
            const auto& p = s.points;
            float area = 0.0f;
            for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                area += p[j].x * p[i].y - p[i].x * p[j].y;
            }
            float fan_sum = 0.0f;
            for (std::size_t i = 2; i < p.size(); ++i) {
                const float a = fan_area(p[0], p[i - 1], p[i]);
                EXPECT_GE(a * (area > 0 ? 1.0f : -1.0f), 0.0f) << "kind " << k << " fan " << i;
                fan_sum += std::fabs(a);
            }
            EXPECT_NEAR(fan_sum, std::fabs(area), 1e-3f) << "kind " << k;
        }
    }
}

TEST_F(Gui, FillPolygonPutsTheFringeOutsideInEitherWinding) {
    const std::vector<ImVec2> clockwise = {{10, 10}, {30, 10}, {20, 30}};
    const std::vector<ImVec2> counter = {{10, 10}, {20, 30}, {30, 10}};
    const std::vector<ImVec2> arrow = icon_shapes(IconKind::Up, {0, 0}, {100, 100})[0].points;
    frame(far_away, false, [&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (const auto* pts : {&clockwise, &counter}) {
            const int v0 = dl->VtxBuffer.Size;
            fill_polygon(*dl, *pts, rgb(0x1A8F53));
            ASSERT_EQ(dl->VtxBuffer.Size - v0, 6);  // inner and outer point of each corner
            const ImVec2 c{20, 50.0f / 3.0f};
            for (int i = v0; i < v0 + 6; i += 2) {
                const ImDrawVert& in = dl->VtxBuffer[i];
                const ImDrawVert& out = dl->VtxBuffer[i + 1];
                EXPECT_EQ(in.col, rgb(0x1A8F53));
                EXPECT_EQ(out.col, rgb(0x1A8F53, 0));
                EXPECT_GT(std::hypot(out.pos.x - c.x, out.pos.y - c.y),
                          std::hypot(in.pos.x - c.x, in.pos.y - c.y));
            }
        }
        // The concave arrow is one mesh: a fan of 5 triangles and one fringe of 7 quads.
        const int v0 = dl->VtxBuffer.Size;
        const int i0 = dl->IdxBuffer.Size;
        fill_polygon(*dl, arrow, rgb(0x1A8F53));
        EXPECT_EQ(dl->VtxBuffer.Size - v0, 14);
        EXPECT_EQ(dl->IdxBuffer.Size - i0, 5 * 3 + 7 * 6);
    });
}

TEST_F(Gui, DisabledIconKeepsItsGeometryInFadedColours) {
    for (int k = 0; k < icon_kind_count; ++k) {
        std::vector<ImDrawVert> on, off;
        frame(far_away, false, [&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            int v0 = dl->VtxBuffer.Size;
            paint_icon(*dl, {20, 20}, {36, 36}, static_cast<IconKind>(k), true);
            on.assign(dl->VtxBuffer.Data + v0, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
            v0 = dl->VtxBuffer.Size;
            paint_icon(*dl, {20, 20}, {36, 36}, static_cast<IconKind>(k), false);
            off.assign(dl->VtxBuffer.Data + v0, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
        });
        ASSERT_EQ(on.size(), off.size()) << "kind " << k;
        ASSERT_FALSE(on.empty());
        for (std::size_t i = 0; i < on.size(); ++i) {
            EXPECT_EQ(on[i].pos.x, off[i].pos.x);
            EXPECT_EQ(on[i].pos.y, off[i].pos.y);
            const ImU32 alpha_on = on[i].col >> IM_COL32_A_SHIFT;
            const ImU32 alpha_off = off[i].col >> IM_COL32_A_SHIFT;
            EXPECT_TRUE(alpha_on == 255 || alpha_on == 0) << "kind " << k;
            if (alpha_on == 255) {
                EXPECT_EQ(off[i].col, faded(on[i].col)) << "kind " << k;
            } else {
                EXPECT_EQ(alpha_off, 0u);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Toolbar buttons

TEST(Layout, ToolbarButtonIsAtLeast64WideWithCentredTexts) {
    EXPECT_EQ(toolbar_button_width(20.0f), 64.0f);
    EXPECT_EQ(toolbar_button_width(48.0f), 64.0f);
    EXPECT_EQ(toolbar_button_width(60.0f), 76.0f);
    const ToolbarButtonLayout l = toolbar_button_layout({100, 10}, {164, 68}, {20, 19}, {30, 10});
    EXPECT_EQ(l.glyph_pos.x + 10.0f, 132.0f);  // centred on the button's middle
    EXPECT_EQ(l.glyph_pos.y + 9.5f, 30.0f);    // top + 20
    EXPECT_EQ(l.label_pos.x + 15.0f, 132.0f);
    EXPECT_EQ(l.label_pos.y + 5.0f, 54.0f);  // bottom - 14
}

TEST_F(Gui, ToolbarButtonSizeFollowsItsLabel) {
    const std::string long_label(30, 'W');
    WidgetResponse small, big;
    frame(far_away, false, [&] {
        small = toolbar_button("+", "OK", "", palette::orange);
        big = toolbar_button("+", long_label, "", palette::orange);
    });
    EXPECT_EQ(small.max.x - small.min.x, 64.0f);
    EXPECT_EQ(small.max.y - small.min.y, 58.0f);
    // Labels are drawn at the whole-pixel size the font atlas bakes for 10.5 points.
    ImFont* font = gui::ui_font(10.5f);
    const float px = std::fabs(font->FontSize - 10.5f) <= 0.5f ? font->FontSize : 10.5f;
    const float label_w = font->CalcTextSizeA(px, FLT_MAX, 0.0f, long_label.data(),
                                              long_label.data() + long_label.size())
                              .x;
    ASSERT_GT(label_w, 48.0f);
    EXPECT_FLOAT_EQ(big.max.x - big.min.x, label_w + 16.0f);
}

TEST_F(Gui, ToolbarButtonBackgroundAtRestHoveredPressedAndClick) {
    const ImU32 colour = palette::green;
    const ImU32 fill = rgb(0x1A8F53, 26);
    const ImU32 stroke = rgb(0x1A8F53, 120);
    WidgetResponse r;
    std::multiset<ImU32> cols;
    const auto draw = [&] {
        cols = painted_colours([&] { r = toolbar_button("R", "Reconnect", "tip", colour); });
    };
    frame(far_away, false, draw);
    const ImVec2 at = centre(r);
    EXPECT_FALSE(has(cols, fill));
    EXPECT_FALSE(has(cols, stroke));
    EXPECT_TRUE(has(cols, colour));        // the glyph
    EXPECT_TRUE(has(cols, palette::ink));  // the label

    frame(at, false, draw);
    EXPECT_TRUE(r.hovered);
    EXPECT_TRUE(has(cols, fill));
    EXPECT_TRUE(has(cols, stroke));
    EXPECT_FALSE(r.clicked);

    frame(at, true, draw);  // pressed
    EXPECT_TRUE(r.held);
    EXPECT_TRUE(has(cols, fill));
    EXPECT_FALSE(r.clicked);

    frame({at.x + 400, at.y + 400}, true, draw);  // held, pointer moved away
    EXPECT_TRUE(r.held);
    EXPECT_FALSE(r.hovered);
    EXPECT_TRUE(has(cols, fill));

    frame(at, true, draw);
    frame(at, false, draw);  // released on the button
    EXPECT_TRUE(r.clicked);
    frame(at, false, draw);
    EXPECT_FALSE(r.clicked);  // one click, one report
}

TEST_F(Gui, HiddenToolbarButtonTakesNoRoomAndNeverClicks) {
    WidgetResponse a, c;
    bool b_clicked = false;
    int b_vertices = -1;
    bool show_b = true;
    ImVec2 b_min{};
    const auto row = [&] {
        a = toolbar_button("A", "Alpha", "", palette::accent);
        ImGui::SameLine();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int v0 = dl->VtxBuffer.Size;
        b_min = ImGui::GetCursorScreenPos();
        b_clicked = toolbar_button("B", "Beta", "", show_b, palette::red);
        b_vertices = dl->VtxBuffer.Size - v0;
        ImGui::SameLine();
        c = toolbar_button("C", "Gamma", "", palette::accent);
    };
    frame(far_away, false, row);
    const float c_with_b = c.min.x;
    EXPECT_GT(c_with_b, b_min.x);

    show_b = false;
    frame(far_away, false, row);
    EXPECT_EQ(b_vertices, 0);
    EXPECT_EQ(c.min.x, b_min.x);  // C moved into B's place
    EXPECT_LT(c.min.x, c_with_b);

    // A click where B would be reaches C, never B.
    const ImVec2 at = centre(c);
    frame(at, false, row);
    frame(at, true, row);
    frame(at, false, row);
    EXPECT_FALSE(b_clicked);
    EXPECT_TRUE(c.clicked);
}

// ---------------------------------------------------------------------------------------------
// Side tabs and icon buttons

TEST(Layout, SideTabBackgroundAndTextColours) {
    struct Case {
        bool selected, enabled, hovered;
        std::optional<WidgetBackground> want;
    };
    const WidgetBackground selected{rgb(0xE4EFFA), rgb(0x1B6EC2, 90), 4.0f};
    const WidgetBackground hover{rgb(0x1B6EC2, 18), std::nullopt, 4.0f};
    for (const Case& c : {
             Case{true, true, false, selected},
             Case{true, true, true, selected},  // no hover fill on a selected tab
             Case{true, false, false, selected},
             Case{true, false, true, selected},
             Case{false, true, true, hover},
             Case{false, true, false, std::nullopt},
             Case{false, false, true, std::nullopt},
             Case{false, false, false, std::nullopt},
         }) {
        EXPECT_EQ(side_tab_background(c.selected, c.enabled, c.hovered), c.want)
            << c.selected << c.enabled << c.hovered;
    }
    EXPECT_EQ(side_tab_text_colour(true, true), rgb(0x1B6EC2));
    EXPECT_EQ(side_tab_text_colour(false, true), rgb(0x1F2328));
    EXPECT_EQ(side_tab_text_colour(true, false), rgb(0x9AA2AB));
    EXPECT_EQ(side_tab_text_colour(false, false), rgb(0x9AA2AB));

    const SideTabLayout l = side_tab_layout({10, 100}, {80, 124}, {40, 12});
    EXPECT_EQ(l.icon_min.x, 18.0f);
    EXPECT_EQ(l.icon_max.x, 34.0f);
    EXPECT_EQ(l.icon_min.y, 104.0f);
    EXPECT_EQ(l.icon_max.y, 120.0f);
    EXPECT_EQ(l.label_pos.x, 39.0f);
    EXPECT_EQ(l.label_pos.y, 106.0f);
    EXPECT_EQ(side_tab_button_width(40.0f), 78.0f);
}

TEST_F(Gui, DisabledSideTabSensesHoverOnlyAndFadesItsIcon) {
    WidgetResponse r;
    std::multiset<ImU32> cols;
    bool selected = false;
    const auto draw = [&] {
        cols = painted_colours(
            [&] { r = side_tab_button(IconKind::Files, "Files", selected, false); });
    };
    frame(far_away, false, draw);
    EXPECT_EQ(r.max.y - r.min.y, 24.0f);
    const ImVec2 at = centre(r);
    frame(at, false, draw);
    EXPECT_TRUE(r.hovered);
    EXPECT_FALSE(has(cols, rgb(0x1B6EC2, 18)));  // no hover fill
    EXPECT_TRUE(has(cols, faded(rgb(0xD97206))));
    EXPECT_FALSE(has(cols, rgb(0xD97206)));
    EXPECT_TRUE(has(cols, rgb(0x9AA2AB)));  // the label
    frame(at, true, draw);
    EXPECT_FALSE(r.held);
    frame(at, false, draw);
    EXPECT_FALSE(r.clicked);

    selected = true;  // a selected disabled tab still shows the selected background
    frame(at, false, draw);
    EXPECT_TRUE(has(cols, rgb(0xE4EFFA)));
    EXPECT_TRUE(has(cols, rgb(0x1B6EC2, 90)));
}

TEST_F(Gui, EnabledSideTabHoverFillAndClick) {
    WidgetResponse r;
    std::multiset<ImU32> cols;
    bool selected = false;
    const auto draw = [&] {
        cols =
            painted_colours([&] { r = side_tab_button(IconKind::Tools, "Tools", selected, true); });
    };
    frame(far_away, false, draw);
    const ImVec2 at = centre(r);
    EXPECT_FALSE(has(cols, rgb(0x1B6EC2, 18)));
    EXPECT_TRUE(has(cols, rgb(0xC03B2B)));  // the toolbox at full colour
    frame(at, false, draw);
    EXPECT_TRUE(has(cols, rgb(0x1B6EC2, 18)));
    selected = true;
    frame(at, false, draw);
    EXPECT_FALSE(has(cols, rgb(0x1B6EC2, 18)));
    EXPECT_TRUE(has(cols, rgb(0xE4EFFA)));
    EXPECT_TRUE(has(cols, rgb(0x1B6EC2)));  // selected label in the accent
    frame(at, true, draw);
    frame(at, false, draw);
    EXPECT_TRUE(r.clicked);
}

TEST_F(Gui, IconButtonStatesAndTooltipWhileDisabled) {
    WidgetResponse r;
    std::multiset<ImU32> cols;
    bool enabled = true;
    bool tooltip = false;
    const auto draw = [&] {
        cols = painted_colours([&] { r = icon_button(IconKind::Download, "Download", enabled); });
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        tooltip = tip != nullptr && tip->Active;
    };
    const ImU32 fill = rgb(0x1B6EC2, 22);
    const ImU32 stroke = rgb(0x1B6EC2, 90);
    frame(far_away, false, draw);
    EXPECT_EQ(r.max.x - r.min.x, 28.0f);
    EXPECT_EQ(r.max.y - r.min.y, 26.0f);
    EXPECT_FALSE(has(cols, fill));
    EXPECT_FALSE(tooltip);
    const ImVec2 at = centre(r);
    frame(at, false, draw);
    EXPECT_TRUE(has(cols, fill));
    EXPECT_TRUE(has(cols, stroke));
    EXPECT_TRUE(tooltip);
    frame(at, true, draw);
    EXPECT_TRUE(has(cols, fill));
    frame(at, false, draw);
    EXPECT_TRUE(r.clicked);

    enabled = false;
    frame(at, false, draw);
    EXPECT_TRUE(r.hovered);
    EXPECT_TRUE(tooltip);
    EXPECT_FALSE(has(cols, fill));
    EXPECT_TRUE(has(cols, faded(rgb(0x1A8F53))));
    frame(at, true, draw);
    frame(at, false, draw);
    EXPECT_FALSE(r.clicked);

    const IconBox box = icon_button_box({0, 0}, {28, 26});
    EXPECT_EQ(box.min.x, 5.0f);
    EXPECT_EQ(box.min.y, 4.0f);
    EXPECT_EQ(box.max.x, 23.0f);
    EXPECT_EQ(box.max.y, 22.0f);
}

// ---------------------------------------------------------------------------------------------
// Status bar and accent stripe

TEST(Layout, StatusBarRightPartRunsFromTheRightEdge) {
    // Row from x = 8 to 508 at y = 4; item spacing 6.
    const StatusBarLayout l =
        status_bar_layout({8, 4}, 500, {120, 11.5f}, {200, 11}, {40, 11}, 6.0f);
    EXPECT_EQ(l.row_height, 12.0f);  // at least 20 with the 4-point margins
    EXPECT_EQ(l.text_pos.x, 8.0f);
    EXPECT_EQ(l.text_pos.y, 4.25f);
    EXPECT_EQ(l.version_pos.x + 40.0f, 508.0f);  // the version at the right edge
    EXPECT_EQ(l.version_pos.y, 4.5f);
    EXPECT_EQ(l.separator_x, 508.0f - 40.0f - 6.0f - 3.0f);
    EXPECT_EQ(l.path_pos.x + 200.0f, 508.0f - 40.0f - 6.0f - 6.0f - 6.0f);
    // The status text may run up to one item spacing before the path, and no further.
    EXPECT_EQ(l.text_max_width, l.path_pos.x - 6.0f - 8.0f);
    const StatusBarLayout narrow =
        status_bar_layout({8, 4}, 200, {120, 11.5f}, {200, 11}, {40, 11}, 6.0f);
    EXPECT_EQ(narrow.text_max_width, 0.0f);  // the path fills the row: no room at all

    // Taller text makes the row taller and everything stays centred in it.
    const StatusBarLayout t = status_bar_layout({0, 0}, 300, {0, 16}, {50, 14}, {20, 14}, 6.0f);
    EXPECT_EQ(t.row_height, 16.0f);
    EXPECT_EQ(t.version_pos.y, 1.0f);
    EXPECT_EQ(t.path_pos.y, 1.0f);

    // In a panel of fixed height the row takes the content height and centres in it.
    const StatusBarLayout f =
        status_bar_layout({0, 4}, 300, {10, 12}, {50, 11}, {20, 11}, 6.0f, 13.0f);
    EXPECT_EQ(f.row_height, 13.0f);
    EXPECT_EQ(f.text_pos.y, 4.5f);
    EXPECT_EQ(f.version_pos.y, 5.0f);
}

TEST_F(Gui, StatusBarPaintsInTheColoursOfItsKind) {
    std::multiset<ImU32> cols;
    float height = 0.0f;
    for (StatusKind kind : {StatusKind::Success, StatusKind::Error}) {
        frame(far_away, false, [&] {
            const float y0 = ImGui::GetCursorPosY();
            cols = painted_colours([&] {
                status_bar("3 sessions reloaded.", kind, "/home/u/.config/Tavorine/sessions.json",
                           "1.1.20");
            });
            height = ImGui::GetCursorPosY() - y0;
        });
        EXPECT_TRUE(has(cols, status_text_colour(kind))) << int(kind);
        EXPECT_TRUE(has(cols, rgb(0x6A737D)));  // path and version
        EXPECT_GE(height, 12.0f);
    }
    // An empty status text leaves only the right part, and the row keeps its height.
    frame(far_away, false, [&] {
        const float y0 = ImGui::GetCursorPosY();
        cols = painted_colours(
            [&] { status_bar("", StatusKind::Success, "sessions.json", "1.1.20"); });
        height = ImGui::GetCursorPosY() - y0;
    });
    EXPECT_FALSE(has(cols, status_text_colour(StatusKind::Success)));
    EXPECT_TRUE(has(cols, rgb(0x6A737D)));
    EXPECT_GE(height, 12.0f);

    // The panel is at least 20 high and fits the 11.5-point text with its 4-point margins.
    frame(far_away, false, [&] { height = status_bar_height(); });
    EXPECT_GE(height, 20.0f);
    EXPECT_GE(height, gui::ui_font(11.5f)->FontSize + 8.0f);
}

TEST_F(Gui, LongStatusLineStopsWhereThePathBegins) {
    // Rows of several widths; the status line is far longer than any of them.
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += "host" + std::to_string(i) + ": connection refused; ";
    const std::string path = "/home/u/.config/Tavorine/sessions.json";
    for (float width : {780.0f, 500.0f, 320.0f}) {
        float text_right = -1e9f, info_left = 1e9f, row_left = 0.0f;
        frame(far_away, false, [&] {
            row_left = ImGui::GetCursorScreenPos().x;
            ImGui::BeginChild("row", {width, 30.0f});
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int from = dl->VtxBuffer.Size;
            status_bar(long_text, StatusKind::Success, path, "1.1.20");
            for (int i = from; i < dl->VtxBuffer.Size; ++i) {
                const ImDrawVert& v = dl->VtxBuffer[i];
                if (v.col == status_text_colour(StatusKind::Success)) {
                    text_right = std::max(text_right, v.pos.x);
                } else if (v.col == rgb(0x6A737D)) {
                    info_left = std::min(info_left, v.pos.x);
                }
            }
            ImGui::EndChild();
        });
        ASSERT_GT(text_right, row_left) << width;  // something of the status line is drawn
        EXPECT_LT(text_right, info_left) << width;
    }
}

TEST_F(Gui, TextIsCutToAWidthWithAnEllipsis) {
    ImFont* font = nullptr;
    float px = 0.0f;
    frame(far_away, false, [&] {
        font = gui::ui_font(11.5f);
        px = font_draw_size(font, 11.5f);
    });
    const std::string text = "Koneksi ke server gagal: waktu habis";
    const float whole = text_extent(font, px, text).x;
    const float dots = text_extent(font, px, "…").x;
    struct Case {
        float width;
        bool whole, empty;
    };
    for (const Case& c : {Case{whole + 5.0f, true, false}, Case{whole, true, false},
                          Case{whole * 0.5f, false, false}, Case{dots + 1.0f, false, false},
                          Case{dots * 0.5f, false, true}, Case{0.0f, false, true}}) {
        const std::string got = fit_text(font, px, text, c.width);
        EXPECT_LE(text_extent(font, px, got).x, std::max(c.width, 0.0f)) << c.width;
        if (c.whole) {
            EXPECT_EQ(got, text) << c.width;
        } else if (c.empty) {
            EXPECT_EQ(got, "") << c.width;
        } else {
            ASSERT_GE(got.size(), 3u) << c.width;
            EXPECT_EQ(got.substr(got.size() - 3), "…") << c.width;
            EXPECT_EQ(text.rfind(got.substr(0, got.size() - 3), 0), 0u) << c.width;
        }
    }
    // A cut never splits a character of several bytes.
    const std::string accents = "éééééééé";
    const float full = text_extent(font, px, accents).x;
    for (float w = 0.0f; w < full; w += 1.0f) {
        const std::string got = fit_text(font, px, accents, w);
        for (std::size_t i = 0; i + 3 < got.size(); i += 2) {
            EXPECT_EQ(got.substr(i, 2), "é") << w;
        }
    }
}

TEST(Layout, AccentStripeIsThreeEqualThirds) {
    for (float width : {900.0f, 2.0f, 0.5f}) {
        const auto bands = accent_stripe_bands(10.0f, 10.0f + width);
        EXPECT_EQ(bands[0].left, 10.0f);
        EXPECT_EQ(bands[2].right, 10.0f + width);
        EXPECT_EQ(bands[0].right, bands[1].left);
        EXPECT_EQ(bands[1].right, bands[2].left);
        for (const StripeBand& b : bands) EXPECT_NEAR(b.right - b.left, width / 3.0f, 1e-4f);
    }
    const auto bands = accent_stripe_bands(0, 1);
    EXPECT_EQ(bands[0].colour, rgb(0x1B6EC2));
    EXPECT_EQ(bands[1].colour, rgb(0x1A8F53));
    EXPECT_EQ(bands[2].colour, rgb(0xD97206));
}

TEST_F(Gui, AccentStripeFillsTheWholeWindow) {
    std::vector<ImDrawVert> verts;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = far_away;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({600, 3});
    // ImGui windows are at least 32 x 32 unless the style allows less.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});
    ImGui::Begin("stripe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int v0 = dl->VtxBuffer.Size;
    accent_stripe();
    verts.assign(dl->VtxBuffer.Data + v0, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
    ImGui::End();
    ImGui::Render();

    ASSERT_EQ(size.y, 3.0f);
    ASSERT_EQ(verts.size(), 12u);  // three plain rectangles
    const float w = size.x;
    for (int band = 0; band < 3; ++band) {
        float lo = 1e9f, hi = -1e9f, top = 1e9f, bottom = -1e9f;
        for (int i = band * 4; i < band * 4 + 4; ++i) {
            EXPECT_EQ(verts[i].col, accent_stripe_colours[band]);
            lo = std::min(lo, verts[i].pos.x);
            hi = std::max(hi, verts[i].pos.x);
            top = std::min(top, verts[i].pos.y);
            bottom = std::max(bottom, verts[i].pos.y);
        }
        EXPECT_NEAR(lo, pos.x + w * band / 3.0f, 1e-3f);
        EXPECT_NEAR(hi, pos.x + w * (band + 1) / 3.0f, 1e-3f);
        EXPECT_EQ(top, pos.y);
        EXPECT_EQ(bottom, pos.y + size.y);
    }
}

}  // namespace
}  // namespace tav
