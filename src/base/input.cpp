#include "base/input.hpp"

namespace tav {

FrameInput& frame_input() {
    static FrameInput input;
    return input;
}

bool key_pressed(int key, int mods, bool repeat) {
    constexpr int relevant = ModShift | ModCtrl | ModAlt | ModSuper;
    for (const auto& e : frame_input().events) {
        if (e.key != key) continue;
        if (e.kind == InputKind::KeyPress || (repeat && e.kind == InputKind::KeyRepeat)) {
            if ((e.mods & relevant) == mods) return true;
        }
    }
    return false;
}

std::vector<InputEvent> events_owned_by(const std::vector<InputEvent>& events,
                                        std::uint32_t owner) {
    std::vector<InputEvent> out;
    for (const InputEvent& e : events)
        if (e.owner == owner) out.push_back(e);
    return out;
}

}  // namespace tav
