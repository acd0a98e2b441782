// The update banner's row, drawn by the updater's views; "Later" hides it.
#include "app/update_banner.hpp"

#include "app/help_menu.hpp"
#include "platform/process.hpp"
#include "updater/update_views.hpp"

namespace tav {

void show_update_banner(const UpdateState& state, bool& banner_hidden,
                        const std::vector<Notes>& changelog, std::size_t open_sessions,
                        BannerRequests& requests) {
    bool animating = false;
    const UpdateButton clicked = draw_update_items(banner_items(state, changelog, open_sessions),
                                                   true, changelog, animating);
    switch (clicked) {
        case UpdateButton::Later:
            banner_hidden = true;
            break;
        case UpdateButton::WhatsNew:
            requests.open_window = true;
            break;
        case UpdateButton::UpdateNow:
            requests.update_now = true;
            break;
        case UpdateButton::OpenDownloadPage:
            open_url(program_page);
            break;
        case UpdateButton::None:
            break;
    }
    requests.animating = requests.animating || animating;
}

}  // namespace tav
