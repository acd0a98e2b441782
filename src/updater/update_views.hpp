#pragma once
// The update banner and the Updates window: what they show for each update state, and the
// ImGui drawing of it. The content is worked out first as a list of items, so it can be checked
// without a window.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "updater/updater.hpp"

namespace tav {

enum class UpdateButton { None, OpenDownloadPage, UpdateNow, WhatsNew, Later };

struct UpdateViewItem {
    enum Kind {
        Label,      // text in a colour at a size
        Busy,       // a spinner, then the text
        Button,     // `button`, with `tooltip` on hover
        Space,      // `points` of vertical space
        Changelog,  // "What's new" and the change log in a scroll area
    };
    Kind kind = Label;
    std::string text{};
    unsigned colour = 0x1F2328;  // RGB
    float size = 0.0f;           // 0: the normal size
    UpdateButton button = UpdateButton::None;
    bool enabled = true;
    std::string tooltip{};
    float points = 0.0f;
};

// "Tavorine closes and opens again…", with the number of open sessions when there are any.
std::string restart_note(std::size_t open_sessions);

// The banner's row, left to right; empty for Idle.
std::vector<UpdateViewItem> banner_items(const UpdateState& state, const std::vector<Notes>& notes,
                                         std::size_t open_sessions);
// The Updates window's content, top to bottom.
std::vector<UpdateViewItem> update_window_items(const UpdateState& state, bool installer_started,
                                                const std::vector<Notes>& notes, bool checking,
                                                const std::optional<std::string>& notice,
                                                std::size_t open_sessions);
// The change log's lines in the current language: "Version {}" headings and "•  {}" lines.
std::vector<UpdateViewItem> changelog_items(const std::vector<Notes>& notes);

// Draws items in the current ImGui window (`same_line`: one row) and returns the button
// clicked in this frame. `animating` is set when a spinner was drawn (the caller asks for the
// next frame).
UpdateButton draw_update_items(const std::vector<UpdateViewItem>& items, bool same_line,
                               const std::vector<Notes>& notes, bool& animating);

}  // namespace tav
