#pragma once

#include <cstddef>
#include <vector>

#include "updater/updater.hpp"

namespace tav {

// What the banner's buttons ask for this frame.
struct BannerRequests {
    bool update_now = false;
    bool open_window = false;
    bool animating = false;  // a spinner is shown: the next frame should come soon
};

// The row of the update banner; "Later" hides it.
void show_update_banner(const UpdateState& state, bool& banner_hidden,
                        const std::vector<Notes>& changelog, std::size_t open_sessions,
                        BannerRequests& requests);

}  // namespace tav
