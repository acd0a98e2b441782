#include "app/icons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

namespace tav {

namespace {

std::uint8_t channel(ImU32 c, int shift) {
    return static_cast<std::uint8_t>((c >> shift) & 0xFF);
}

std::uint8_t round_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

// Maps icon fractions into the box: x scales with the width, y with the height.
struct Box {
    ImVec2 min, max;
    float w() const { return max.x - min.x; }
    float h() const { return max.y - min.y; }
    ImVec2 at(float fx, float fy) const { return {min.x + fx * w(), min.y + fy * h()}; }
};

IconShape rect(const Box& b, float x0, float y0, float x1, float y1, float radius,
               std::uint32_t hex) {
    return {IconShape::Type::FilledRect, {b.at(x0, y0), b.at(x1, y1)}, radius, 0.0f, rgb(hex)};
}

IconShape stroke(std::vector<ImVec2> points, float thickness, std::uint32_t hex) {
    return {IconShape::Type::Stroke, std::move(points), 0.0f, thickness, rgb(hex)};
}

IconShape polygon(std::vector<ImVec2> points, std::uint32_t hex) {
    return {IconShape::Type::FilledPolygon, std::move(points), 0.0f, 0.0f, rgb(hex)};
}

void add_folder(std::vector<IconShape>& out, const Box& b) {
    out.push_back(rect(b, 0.04f, 0.16f, 0.44f, 0.32f, 1.5f, 0xB05C04));  // tab
    out.push_back(rect(b, 0.04f, 0.26f, 0.96f, 0.86f, 2.0f, 0xB05C04));  // back
    out.push_back(
        polygon({b.at(0.16f, 0.40f), b.at(1.00f, 0.40f), b.at(0.88f, 0.86f), b.at(0.04f, 0.86f)},
                0xD97206));  // open front
}

void add_tray(std::vector<IconShape>& out, const Box& b) {
    out.push_back(
        stroke({b.at(0.08f, 0.62f), b.at(0.08f, 0.92f), b.at(0.92f, 0.92f), b.at(0.92f, 0.62f)},
               1.8f, 0x6A737D));
}

void add_reload(std::vector<IconShape>& out, const Box& b) {
    const double w = b.w();
    const double cx = b.min.x + 0.5 * w;
    const double cy = b.min.y + 0.5 * b.h();
    const double r = 0.36 * w;
    std::vector<ImVec2> arc;
    arc.reserve(25);
    for (int i = 0; i < 25; ++i) {
        // Angles grow clockwise on screen (y points down), 0 points right.
        const double deg = -60.0 + 11.25 * i;
        const double rad = deg * std::numbers::pi / 180.0;
        arc.push_back({static_cast<float>(cx + r * std::cos(rad)),
                       static_cast<float>(cy + r * std::sin(rad))});
    }
    const ImVec2 s = arc.front();
    const auto off = [&](double dx, double dy) {
        return ImVec2{static_cast<float>(s.x + dx * w), static_cast<float>(s.y + dy * w)};
    };
    out.push_back(stroke(std::move(arc), 2.0f, 0x1B6EC2));
    out.push_back(polygon({off(0.04, -0.20), off(0.17, 0.10), off(-0.15, 0.02)}, 0x1B6EC2));
}

void add_new_folder_badge(std::vector<IconShape>& out, const Box& b) {
    const ImVec2 c = b.at(0.76f, 0.74f);
    const float w = b.w();
    out.push_back({IconShape::Type::FilledCircle, {c}, 0.25f * w, 0.0f, rgb(0x1A8F53)});
    const float arm = 0.13f * w;
    out.push_back(stroke({{c.x - arm, c.y}, {c.x + arm, c.y}}, 1.7f, 0xFFFFFF));
    out.push_back(stroke({{c.x, c.y - arm}, {c.x, c.y + arm}}, 1.7f, 0xFFFFFF));
}

// Signed twice-area; positive when the points run clockwise on screen (y down).
float twice_area(std::span<const ImVec2> p) {
    float a = 0.0f;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        a += p[j].x * p[i].y - p[i].x * p[j].y;
    }
    return a;
}

}  // namespace

Rgba8 premultiplied(ImU32 c) {
    const std::uint8_t a = channel(c, IM_COL32_A_SHIFT);
    const auto mul = [a](std::uint8_t v) { return round_byte(v * (a / 255.0)); };
    return {mul(channel(c, IM_COL32_R_SHIFT)), mul(channel(c, IM_COL32_G_SHIFT)),
            mul(channel(c, IM_COL32_B_SHIFT)), a};
}

ImU32 unpremultiplied(Rgba8 p) {
    if (p.a == 0) return 0;
    const auto div = [&p](std::uint8_t v) { return round_byte(v * 255.0 / p.a); };
    return IM_COL32(div(p.r), div(p.g), div(p.b), p.a);
}

Rgba8 faded_premultiplied(Rgba8 p) {
    // x * 0.35 + 0.5, truncated, in whole numbers: 0.35 has no exact binary form, and in
    // doubles 90 * 0.35 lands just below 31.5 and would round down.
    const auto fade = [](std::uint8_t v) { return static_cast<std::uint8_t>((v * 35 + 50) / 100); };
    return {fade(p.r), fade(p.g), fade(p.b), fade(p.a)};
}

ImU32 faded(ImU32 straight) {
    return unpremultiplied(faded_premultiplied(premultiplied(straight)));
}

std::vector<IconShape> icon_shapes(IconKind kind, ImVec2 min, ImVec2 max) {
    const Box b{min, max};
    std::vector<IconShape> out;
    switch (kind) {
        case IconKind::Sessions:
            out.push_back(rect(b, 0.04f, 0.10f, 0.96f, 0.76f, 2.0f, 0x2B3138));  // screen
            out.push_back(stroke({b.at(0.20f, 0.28f), b.at(0.36f, 0.43f), b.at(0.20f, 0.58f)}, 1.5f,
                                 0x5FD38A));  // prompt chevron
            out.push_back(stroke({b.at(0.44f, 0.60f), b.at(0.70f, 0.60f)}, 1.5f, 0xFFFFFF));
            out.push_back(stroke({b.at(0.50f, 0.76f), b.at(0.50f, 0.90f)}, 1.6f, 0x6A737D));
            out.push_back(stroke({b.at(0.28f, 0.92f), b.at(0.72f, 0.92f)}, 1.6f, 0x6A737D));
            break;
        case IconKind::Files:
            add_folder(out, b);
            break;
        case IconKind::Up:
            out.push_back(polygon(
                {b.at(0.50f, 0.06f), b.at(0.90f, 0.48f), b.at(0.64f, 0.48f), b.at(0.64f, 0.92f),
                 b.at(0.36f, 0.92f), b.at(0.36f, 0.48f), b.at(0.10f, 0.48f)},
                0x1A8F53));
            break;
        case IconKind::Reload:
            add_reload(out, b);
            break;
        case IconKind::NewFolder:
            add_folder(out, b);
            add_new_folder_badge(out, b);
            break;
        case IconKind::Upload:
            add_tray(out, b);
            out.push_back(stroke({b.at(0.50f, 0.74f), b.at(0.50f, 0.36f)}, 2.2f, 0x1B6EC2));
            out.push_back(
                polygon({b.at(0.50f, 0.04f), b.at(0.80f, 0.36f), b.at(0.20f, 0.36f)}, 0x1B6EC2));
            break;
        case IconKind::Download:
            add_tray(out, b);
            out.push_back(stroke({b.at(0.50f, 0.06f), b.at(0.50f, 0.46f)}, 2.2f, 0x1A8F53));
            out.push_back(
                polygon({b.at(0.50f, 0.78f), b.at(0.80f, 0.46f), b.at(0.20f, 0.46f)}, 0x1A8F53));
            break;
        case IconKind::Tools:
            out.push_back(stroke(
                {b.at(0.34f, 0.30f), b.at(0.34f, 0.14f), b.at(0.66f, 0.14f), b.at(0.66f, 0.30f)},
                1.8f, 0x6A737D));                                                // handle
            out.push_back(rect(b, 0.06f, 0.30f, 0.94f, 0.88f, 2.0f, 0xC03B2B));  // body
            out.push_back(rect(b, 0.06f, 0.48f, 0.94f, 0.56f, 0.0f, 0x8E2A1F));  // band
            out.push_back(rect(b, 0.42f, 0.44f, 0.58f, 0.62f, 1.0f, 0xF2C14E));  // latch
            break;
    }
    return out;
}

void paint_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, IconKind kind, bool enabled) {
    for (const IconShape& s : icon_shapes(kind, min, max)) {
        const ImU32 col = enabled ? s.colour : faded(s.colour);
        switch (s.type) {
            case IconShape::Type::FilledRect:
                fill_rounded_rect(painter, s.points[0], s.points[1], s.radius, col);
                break;
            case IconShape::Type::FilledPolygon:
                fill_polygon(painter, s.points, col);
                break;
            case IconShape::Type::FilledCircle:
                painter.AddCircleFilled(s.points[0], s.radius, col);
                break;
            case IconShape::Type::Stroke:
                // AddLine would shift the points by half a pixel; the polyline keeps them.
                painter.AddPolyline(s.points.data(), static_cast<int>(s.points.size()), col,
                                    ImDrawFlags_None, s.thickness);
                break;
        }
    }
}

void fill_rounded_rect(ImDrawList& painter, ImVec2 a, ImVec2 b, float radius, ImU32 colour) {
    if ((colour & IM_COL32_A_MASK) == 0 || b.x <= a.x || b.y <= a.y) return;
    // ImGui's own rounded rectangles shrink the radius by a point more; this keeps it exact.
    const float r = std::min({radius, (b.x - a.x) * 0.5f, (b.y - a.y) * 0.5f});
    if (r <= 0.0f) {
        painter.PathLineTo(a);
        painter.PathLineTo({b.x, a.y});
        painter.PathLineTo(b);
        painter.PathLineTo({a.x, b.y});
    } else {
        constexpr float pi = std::numbers::pi_v<float>;
        painter.PathArcTo({a.x + r, a.y + r}, r, pi, pi * 1.5f);
        painter.PathArcTo({b.x - r, a.y + r}, r, pi * 1.5f, pi * 2.0f);
        painter.PathArcTo({b.x - r, b.y - r}, r, 0.0f, pi * 0.5f);
        painter.PathArcTo({a.x + r, b.y - r}, r, pi * 0.5f, pi);
    }
    painter.PathFillConvex(colour);  // clockwise on screen, as the anti-aliased fill wants
}

void fill_polygon(ImDrawList& painter, std::span<const ImVec2> points, ImU32 colour) {
    const int n = static_cast<int>(points.size());
    if (n < 3 || (colour & IM_COL32_A_MASK) == 0) return;
    // Clockwise on screen (the fringe then points outwards), keeping the first point first.
    std::vector<ImVec2> p(points.begin(), points.end());
    if (twice_area(p) < 0.0f) std::reverse(p.begin() + 1, p.end());

    const ImVec2 uv = painter._Data->TexUvWhitePixel;
    if ((painter.Flags & ImDrawListFlags_AntiAliasedFill) == 0) {
        painter.PrimReserve((n - 2) * 3, n);
        const unsigned base = painter._VtxCurrentIdx;
        for (int i = 0; i < n; ++i) painter.PrimWriteVtx(p[i], uv, colour);
        for (int i = 2; i < n; ++i) {
            painter.PrimWriteIdx(static_cast<ImDrawIdx>(base));
            painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + i - 1));
            painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
        }
        return;
    }

    // Inner points carry the colour, outer points the same colour at alpha 0, half a fringe
    // on either side of the outline (the same scheme as ImGui's convex fill).
    const float fringe = painter._FringeScale;
    const ImU32 transparent = colour & ~IM_COL32_A_MASK;
    painter.PrimReserve((n - 2) * 3 + n * 6, n * 2);
    const unsigned inner = painter._VtxCurrentIdx;
    const unsigned outer = inner + 1;
    for (int i = 2; i < n; ++i) {
        painter._IdxWritePtr[0] = static_cast<ImDrawIdx>(inner);
        painter._IdxWritePtr[1] = static_cast<ImDrawIdx>(inner + (i - 1) * 2);
        painter._IdxWritePtr[2] = static_cast<ImDrawIdx>(inner + i * 2);
        painter._IdxWritePtr += 3;
    }
    std::vector<ImVec2> normal(n);
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
        float dx = p[i1].x - p[i0].x;
        float dy = p[i1].y - p[i0].y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > 0.0f) {
            const float inv = 1.0f / std::sqrt(d2);
            dx *= inv;
            dy *= inv;
        }
        normal[i0] = {dy, -dx};
    }
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
        float dmx = (normal[i0].x + normal[i1].x) * 0.5f;
        float dmy = (normal[i0].y + normal[i1].y) * 0.5f;
        const float d2 = dmx * dmx + dmy * dmy;
        if (d2 > 0.000001f) {  // miter, limited at sharp corners
            const float inv2 = std::min(1.0f / d2, 100.0f);
            dmx *= inv2;
            dmy *= inv2;
        }
        dmx *= fringe * 0.5f;
        dmy *= fringe * 0.5f;
        ImDrawVert* v = painter._VtxWritePtr;
        v[0] = {{p[i1].x - dmx, p[i1].y - dmy}, uv, colour};
        v[1] = {{p[i1].x + dmx, p[i1].y + dmy}, uv, transparent};
        painter._VtxWritePtr += 2;
        ImDrawIdx* ix = painter._IdxWritePtr;
        ix[0] = static_cast<ImDrawIdx>(inner + i1 * 2);
        ix[1] = static_cast<ImDrawIdx>(inner + i0 * 2);
        ix[2] = static_cast<ImDrawIdx>(outer + i0 * 2);
        ix[3] = static_cast<ImDrawIdx>(outer + i0 * 2);
        ix[4] = static_cast<ImDrawIdx>(outer + i1 * 2);
        ix[5] = static_cast<ImDrawIdx>(inner + i1 * 2);
        painter._IdxWritePtr += 6;
    }
    painter._VtxCurrentIdx += static_cast<unsigned>(n * 2);
}

}  // namespace tav
