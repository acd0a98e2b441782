#include "app/updates.hpp"

#include "app/app.hpp"
#include "base/text.hpp"

namespace tav {

void set_update_state(App& app, UpdateState state, std::vector<Notes> notes) {
    app.update_check_running = false;
    app.update_notice.reset();
    app.update_state = std::move(state);
    app.changelog = std::move(notes);
}

namespace {

struct MessageApplier {
    App& app;

    void operator()(update_msg::Available& m) {
        set_update_state(app, update_state::Available{std::move(m.version)}, std::move(m.notes));
    }
    void operator()(update_msg::Downloading& m) {
        set_update_state(app, update_state::Downloading{std::move(m.version)}, std::move(m.notes));
    }
    void operator()(update_msg::Ready& m) {
        app.update_banner_hidden = false;
        set_update_state(app, update_state::Ready{std::move(m.version), std::move(m.installer)},
                         std::move(m.notes));
    }
    void operator()(update_msg::Blocked& m) {
        set_update_state(app, update_state::Blocked{std::move(m.version)}, std::move(m.notes));
    }
    void operator()(update_msg::UpToDate&) {
        app.update_check_running = false;
        app.update_notice = trf("Tavorine {} is the latest version.",
                                "Tavorine {} adalah versi terbaru.", program_version);
    }
    void operator()(update_msg::Failed& m) {
        if (std::holds_alternative<update_state::Downloading>(app.update_state)) {
            app.update_state = update_state::Idle{};
        }
        if (m.requested || app.update_check_running) {
            app.update_check_running = false;
            app.update_notice = trf("Could not check for updates: {}",
                                    "Tidak bisa memeriksa pembaruan: {}", m.text);
        } else {
            set_status_line(
                app, trf("Update check failed: {}", "Pemeriksaan pembaruan gagal: {}", m.text),
                StatusKind::Plain);
        }
    }
};

}  // namespace

void apply_update_messages(App& app) {
    MessageApplier applier{app};
    for (;;) {
        UpdateMsg msg;
        if (app.update_rx.try_recv(msg) != RecvStatus::Value) return;
        std::visit(applier, msg);
    }
}

void start_installer(App& app, const GuiHandle&) {
    const auto* ready = std::get_if<update_state::Ready>(&app.update_state);
    if (!ready || app.installer_started) return;
    auto outcome = launch_installer(ready->installer, is_indonesian());
    if (outcome.start == InstallerStart::Refused) {
        const std::string version = ready->version;
        write_blocked_marker(version);
        app.update_state = update_state::Blocked{version};
        app.update_banner_hidden = false;
        set_status_line(app,
                        tr("Update blocked by the system's security policy: the installer is not "
                           "yet digitally signed.",
                           "Pembaruan diblokir kebijakan keamanan sistem: pemasangnya belum "
                           "ditandatangani digital."),
                        StatusKind::Error);
        return;
    }
    if (outcome.start == InstallerStart::Failed) {
        outcome.error.context(tr("starting the installer", "menjalankan pemasang"));
        set_status_line(app,
                        trf("The update could not be started: {:#}",
                            "Pembaruan gagal dijalankan: {:#}", outcome.error),
                        StatusKind::Error);
        return;
    }
    app.installer_started = true;
    if (app.shell.request_close) app.shell.request_close();
}

}  // namespace tav
