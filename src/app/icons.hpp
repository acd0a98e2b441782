#pragma once
// The program's own small vector icons and the colour helpers its hand-painted widgets share.
//
// Colours are sRGB. ImGui takes straight (unmultiplied) alpha, so a colour "C at alpha a" is
// simply C's red, green and blue with opacity a/255. Everything painted here uses explicit
// colours, so an enclosing BeginDisabled() does not fade it a second time.

#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

#include "gui/palette.hpp"

namespace tav {

// Four 8-bit channels, red first.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

// Straight-alpha colour to premultiplied channels (each colour channel times alpha/255,
// rounded), and back.
Rgba8 premultiplied(ImU32 straight);
ImU32 unpremultiplied(Rgba8 premul);

// The faded form of a disabled icon's colour: each premultiplied channel times 0.35, rounded
// to the nearest integer (x * 0.35 + 0.5, truncated). Opaque colours get alpha 89; white
// becomes 89, 89, 89 at alpha 89.
Rgba8 faded_premultiplied(Rgba8 premul);
// The same, given and returned as a straight-alpha ImGui colour.
ImU32 faded(ImU32 straight);

enum class IconKind : std::uint8_t {
    Sessions = 0,   // a dark monitor with a green prompt on a stand
    Files = 1,      // an orange folder
    Up = 2,         // a green arrow pointing up
    Reload = 3,     // a blue circular arrow
    NewFolder = 4,  // the folder with a green badge holding a white plus
    Upload = 5,     // a grey tray with a blue arrow rising out of it
    Download = 6,   // the tray with a green arrow falling into it
    Tools = 7,      // a red toolbox
};
inline constexpr int icon_kind_count = 8;

// One shape of an icon, in screen coordinates.
struct IconShape {
    enum class Type : std::uint8_t {
        FilledRect,     // points[0]..points[1], corner radius `radius`
        FilledPolygon,  // closed polygon, every point visible from points[0]
        FilledCircle,   // centre points[0], radius `radius`
        Stroke,         // open polyline, width `thickness`, centred on the line
    };
    Type type = Type::Stroke;
    std::vector<ImVec2> points;
    float radius = 0.0f;
    float thickness = 0.0f;
    ImU32 colour = 0;
};

// The shapes of an icon painted into the box min..max, in painting order (later over earlier).
// Coordinates scale with the box's width and height separately; the Reload circle and its
// arrowhead and the New-folder badge scale with the width only. Stroke widths and corner
// radii are in points and do not scale.
std::vector<IconShape> icon_shapes(IconKind kind, ImVec2 min, ImVec2 max);

// Paints an icon into the box min..max. When not enabled every colour is its faded form; the
// geometry is the same. Nothing is clipped to the box.
void paint_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, IconKind kind, bool enabled);

// Fills a polygon whose every point is visible from its first point (convex, or star-shaped
// about the first point like an arrow seen from its tip), in either winding. It is cut into
// triangles fanned from the first point, with one anti-aliased fringe around the outline only,
// so the pieces join without seams or double-painted overlaps even at partial opacity.
void fill_polygon(ImDrawList& painter, std::span<const ImVec2> points, ImU32 colour);

// Fills a rectangle with round corners of exactly `radius` (limited to half the smaller side),
// anti-aliased; radius 0 gives square corners.
void fill_rounded_rect(ImDrawList& painter, ImVec2 min, ImVec2 max, float radius, ImU32 colour);

}  // namespace tav
