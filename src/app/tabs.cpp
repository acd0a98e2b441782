#include "app/tabs.hpp"

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "session/passwords.hpp"

namespace tav {

Tab::Tab(std::string title_, Session session_, TerminalState terminal_)
    : terminal(std::move(terminal_)), session(std::move(session_)), title(std::move(title_)) {}
Tab::Tab(Tab&&) noexcept = default;
Tab& Tab::operator=(Tab&&) noexcept = default;
Tab::~Tab() = default;

void set_status(App& app, std::string text) {
    set_status_line(app, std::move(text), StatusKind::Success);
}

namespace {

void park_for_password(App& app, Session session, TabPlacement placement, std::uint64_t target) {
    // Remember is offered only for a saved session: a password kept under the id of a session
    // that was never saved (a quick connect) could never be used again.
    const bool saved = std::any_of(app.store.sessions.begin(), app.store.sessions.end(),
                                   [&](const Session& s) { return s.id == session.id; });
    app.pending_password = PendingPassword{placement, target, std::move(session), {}, saved};
}

void send_close(Tab& tab) {
    if (tab.link) tab.link->commands.send(ssh_cmd::Close{});
}

}  // namespace

void connect_session(App& app, Session session, TabPlacement placement, std::uint64_t target,
                     const GuiHandle& gui) {
    if (session.protocol == SessionProtocol::Rdp && !session.rdp_embedded &&
        !session.rdp_store_credential) {
        launch_mstsc(app, std::move(session), Secret());  // nothing to read from the keyring
        return;
    }
    std::string id = session.id;
    const bool replaces =
        placement == TabPlacement::Replace &&
        std::any_of(app.tabs.begin(), app.tabs.end(), [&](const Tab& t) { return t.id == target; });
    app.connecting.push_back(
        PendingConnect{std::move(session), placement, target, replaces,
                       KeyringJob<std::optional<Secret>>::start(
                           [id = std::move(id)] { return load_password(id); }, gui),
                       std::chrono::steady_clock::now()});
    finish_connects(app, gui);
}

void finish_connects(App& app, const GuiHandle& gui) {
    using namespace std::chrono_literals;
    while (!app.connecting.empty()) {
        PendingConnect& front = app.connecting.front();
        std::optional<std::optional<Secret>> read = front.password.take();
        if (!read) {
            // Only a wait the user can notice says so: the keyring is usually quick.
            const auto waited = std::chrono::steady_clock::now() - front.started;
            if (waited >= 300ms) {
                if (app.status_text != waiting_for_keyring_text()) {
                    set_status_line(app, waiting_for_keyring_text(), StatusKind::Plain);
                }
            } else {
                gui.request_repaint_after(
                    std::chrono::duration_cast<std::chrono::milliseconds>(300ms - waited));
            }
            return;
        }
        PendingConnect c = std::move(front);
        app.connecting.pop_front();
        if (app.status_text == waiting_for_keyring_text()) {
            set_status_line(app, "", StatusKind::Plain);
        }
        const bool target_gone =
            c.replaces && std::none_of(app.tabs.begin(), app.tabs.end(),
                                       [&](const Tab& t) { return t.id == c.target; });
        if (target_gone) continue;  // the tab to reconnect was closed while the keyring answered
        std::optional<Secret> password = std::move(*read);
        if (c.session.protocol == SessionProtocol::Rdp && !c.session.rdp_embedded) {
            launch_mstsc(app, std::move(c.session), password ? std::move(*password) : Secret());
            continue;
        }
        if (c.session.protocol == SessionProtocol::Rdp) {
            if (password) {
                open_rdp_tab(app, std::move(c.session), std::move(*password), c.placement,
                             c.target);
            } else {
                park_for_password(app, std::move(c.session), c.placement, c.target);
            }
            continue;
        }
        if (c.session.auth != AuthMethod::Password || password) {
            open_ssh_tab(app, std::move(c.session), std::move(password), c.placement, c.target,
                         gui);
            continue;
        }
        park_for_password(app, std::move(c.session), c.placement, c.target);
    }
}

void add_tab(App& app, Tab tab, TabPlacement placement, std::uint64_t target) {
    auto by_id = [&](std::uint64_t id) {
        return std::find_if(app.tabs.begin(), app.tabs.end(),
                            [id](const Tab& t) { return t.id == id; });
    };
    if (placement == TabPlacement::Replace) {
        if (auto it = by_id(target); it != app.tabs.end()) {
            send_close(*it);
            tab.id = it->id;
            tab.partner = it->partner;
            tab.split_fraction = it->split_fraction;
            // The old tab is released when this block ends: its link closes, its remote
            // desktop is disconnected.
            Tab old = std::move(*it);
            *it = std::move(tab);
            app.active_tab = static_cast<std::size_t>(it - app.tabs.begin());
            return;
        }
    } else if (placement == TabPlacement::Split) {
        if (auto it = by_id(target); it != app.tabs.end() && !it->partner) {
            it->partner = tab.id;
        }
    }
    app.tabs.push_back(std::move(tab));
    app.active_tab = app.tabs.size() - 1;
}

void close_tabs(App& app, PendingClose request) {
    if (request.index >= app.tabs.size()) return;
    std::vector<std::uint64_t> ids{app.tabs[request.index].id};
    if (request.close_partner && app.tabs[request.index].partner) {
        ids.push_back(*app.tabs[request.index].partner);
    }
    auto closing = [&](const Tab& t) {
        return std::find(ids.begin(), ids.end(), t.id) != ids.end();
    };
    for (auto& t : app.tabs) {
        if (closing(t)) send_close(t);
    }
    std::optional<std::uint64_t> active_id;
    if (app.active_tab < app.tabs.size()) active_id = app.tabs[app.active_tab].id;

    std::erase_if(app.tabs, closing);
    for (auto& t : app.tabs) {
        if (t.partner && std::find(ids.begin(), ids.end(), *t.partner) != ids.end()) {
            t.partner.reset();
        }
    }

    if (active_id) {
        auto it = std::find_if(app.tabs.begin(), app.tabs.end(),
                               [&](const Tab& t) { return t.id == *active_id; });
        if (it != app.tabs.end()) {
            app.active_tab = static_cast<std::size_t>(it - app.tabs.begin());
            return;
        }
    }
    app.active_tab = app.tabs.empty() ? 0 : std::min(request.index, app.tabs.size() - 1);
}

float initial_font_size(const std::optional<float>& session_size) {
    // A size that is not a number is treated as no size at all.
    if (!session_size || std::isnan(*session_size)) return 13.0f;
    return std::clamp(std::round(*session_size), 8.0f, 32.0f);
}

}  // namespace tav
