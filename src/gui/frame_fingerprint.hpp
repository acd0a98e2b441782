#pragma once
// A fingerprint of what a frame puts on the screen: two frames with the same draw lists (shapes,
// colours, textures, clipping) have the same one, and any change gives another in practice.
// Windows that are open but hidden while they measure themselves count too (read from the
// current context).
// The frame loop draws once more while it changes. UI thread only.

#include <cstdint>

struct ImDrawData;

namespace tav::gui {

std::uint64_t frame_fingerprint(const ImDrawData* data);

}  // namespace tav::gui
