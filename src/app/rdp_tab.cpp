// Remote Desktop sessions. Inside a tab: an xfreerdp child drawing into an X11 window laid
// over the tab's area. Outside: xfreerdp on its own with a connection file.
#include <algorithm>

#include "app/app.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "rdp/rdp_control.hpp"
#include "rdp/rdp_file.hpp"
#include "rdp/rdp_host.hpp"

namespace tav {

namespace {

// The desktop size asked of the server: the pane clamped to 640…8192 (480…8192 for the
// height) and rounded down to a multiple of 4.
std::int32_t desktop_side(std::uint32_t pane, std::int32_t lowest) {
    const std::int64_t clamped = std::clamp<std::int64_t>(pane, lowest, 8192);
    return static_cast<std::int32_t>(clamped - clamped % 4);
}

// Sets up the host and its control and connects; the host is torn down on failure.
Result<std::unique_ptr<RdpHost>> start_embedded(App& app, const Session& session, Secret password) {
    if (auto r = rdp_client_available(); !r) return fail(r.error());
    auto created = RdpHost::create(*app.main_window);
    if (!created) {
        return fail(Error(created.error())
                        .context(tr("the Remote Desktop window could not be created",
                                    "jendela Remote Desktop tidak bisa dibuat")));
    }
    std::unique_ptr<RdpHost> host = std::move(*created);
    auto owned = std::make_unique<XfreerdpControl>();
    XfreerdpControl& control = *owned;
    control.set_parent_window(host->window);
    host->attach(std::move(owned));
    host->created = std::chrono::steady_clock::now();

    const auto fatal = [](Result<void> r, const char* what) -> Result<void> {
        if (!r) return fail(Error(r.error()).context(what));
        return {};
    };
    if (auto r =
            fatal(control.put_property("Server", std::string(trim_ws(session.host))), "Server");
        !r) {
        return fail(r.error());
    }
    if (const std::string_view user = trim_ws(session.username); !user.empty()) {
        if (auto r = fatal(control.put_property("UserName", std::string(user)), "UserName"); !r) {
            return fail(r.error());
        }
    }
    (void)control.put_property("DesktopWidth", desktop_side(app.pane_size.width, 640));
    (void)control.put_property("DesktopHeight", desktop_side(app.pane_size.height, 480));
    (void)control.put_property("ColorDepth", std::int32_t{32});
    if (session.port != 3389) {
        if (auto r = fatal(control.put_property("RDPPort", std::int32_t{session.port}), "RDPPort");
            !r) {
            return fail(r.error());
        }
    }
    (void)control.put_property("SmartSizing", true);
    (void)control.put_property("RedirectClipboard", true);
    (void)control.put_property("EnableAutoReconnect", true);
    (void)control.put_property("Compress", std::int32_t{1});
    (void)control.put_property("BitmapPersistence", std::int32_t{1});
    if (!password.empty()) {
        // A password xfreerdp cannot read as one line is refused rather than dropped: without
        // it the client could only fail to log on.
        if (auto r = fatal(control.put_password(std::move(password)), "ClearTextPassword"); !r) {
            return fail(r.error());
        }
    }
    if (auto r = fatal(control.call("Connect"), "Connect"); !r) return fail(r.error());
    return host;
}

}  // namespace

void open_rdp_tab(App& app, Session session, Secret password, TabPlacement placement,
                  std::uint64_t target) {
    if (!app.main_window) {
        launch_mstsc(app, std::move(session), std::move(password));
        return;
    }
    Secret fallback = password.clone();
    auto host = start_embedded(app, session, std::move(password));
    if (!host) {
        // The host (and a started client) went away with the failed attempt.
        launch_mstsc(app, clone_session(session), std::move(fallback));
        // When the external client failed as well, its own failure stays on the status line:
        // saying that the session was opened there would be wrong.
        if (app.status_kind != StatusKind::Error) {
            set_status_line(app,
                            trf("RDP inside a tab is not available ({:#}) — opened with xfreerdp.",
                                "RDP di dalam tab tidak tersedia ({:#}) — dibuka lewat xfreerdp.",
                                host.error()),
                            StatusKind::Error);
        }
        return;
    }
    const std::string label = session_label(session);
    set_status_line(app, trf("Connecting RDP to {}…", "Menyambung RDP ke {}…", label),
                    StatusKind::Plain);
    const std::uint64_t id = app.next_tab_id + 1;
    app.next_tab_id = id;
    Tab tab(label, std::move(session), TerminalState(24, 80, 5000, 13.0f));
    tab.id = id;
    tab.status = TabStatus::connecting(tr("Connecting RDP…", "Menyambung RDP…"));
    tab.saved_font_size = 13.0f;
    tab.rdp = std::move(*host);
    add_tab(app, std::move(tab),
            placement == TabPlacement::Replace ? TabPlacement::Replace : TabPlacement::Append,
            target);
}

void launch_mstsc(App& app, Session session, Secret stored) {
    // The stored password goes to xfreerdp only when the session asks for that; otherwise the
    // client asks for it in a terminal.
    Secret password;
    if (session.rdp_store_credential) password = std::move(stored);
    auto launched = launch_external_rdp(session, &password);
    if (!launched) {
        set_status_line(app, trf("RDP failed: {:#}", "RDP gagal: {:#}", launched.error()),
                        StatusKind::Error);
        return;
    }
    set_status_line(app,
                    trf("{} started for {} ({})", "{} dijalankan untuk {} ({})", "xfreerdp",
                        session_label(session), launched->string()),
                    StatusKind::Success);
}

}  // namespace tav
