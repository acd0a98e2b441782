#include <cstdlib>

#include "base/text.hpp"
#include "updater/http.hpp"
#include "updater/updater.hpp"

#ifndef TAVORINE_UPDATE_API_HOST
#define TAVORINE_UPDATE_API_HOST "drevan.id"
#endif
#ifndef TAVORINE_UPDATE_ASSETS_HOST
#define TAVORINE_UPDATE_ASSETS_HOST "drevan.id"
#endif

namespace tav {

namespace {

// The Linux build asks for Linux installers.
constexpr const char* kVersionPath = "/api/aplikasi/tavorine";
constexpr const char* kAssetsPath = "/apps/tavorine/linux/";
constexpr const char* kPagePath = "/aplikasi/tavorine";

UpdateService service_on(std::string_view api, std::string_view assets) {
    UpdateService s;
    s.version_url = std::string(api) + kVersionPath;
    s.installer_base = std::string(assets) + kAssetsPath;
    s.changelog_url = s.installer_base + "changelog.json";
    s.download_page = std::string(api) + kPagePath;
    return s;
}

void send(UpdateChecker& checker, UpdateMsg msg) {
    (void)checker.messages.send(std::move(msg));  // the window may be gone
    checker.gui.request_repaint();
}

}  // namespace

UpdateService UpdateService::from_build() {
    if (const char* base = std::getenv("TAVORINE_UPDATE_BASE"); base != nullptr && *base != '\0')
        return at(base);
    return service_on(std::string("https://") + TAVORINE_UPDATE_API_HOST,
                      std::string("https://") + TAVORINE_UPDATE_ASSETS_HOST);
}

UpdateService UpdateService::at(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return service_on(base, base);
}

Result<void> check_for_update(UpdateChecker& checker, bool requested) {
    HttpClient client(checker.http);
    // 2. The version record.
    auto answer = client.get_text(checker.service.version_url);
    if (!answer) {
        Error e = std::move(answer.error().error);
        if (!answer.error().reading)
            e.context(tr("checking the latest version", "memeriksa versi terbaru"));
        return fail(std::move(e));
    }
    auto release = parse_release(*answer);
    if (!release) {
        return fail(std::move(release.error())
                        .context(tr("reading the API answer", "membaca jawaban API")));
    }
    const std::string& version = release->version;
    // 3. Nothing newer.
    if (!version_newer(version, program_version)) {
        if (requested) send(checker, update_msg::UpToDate{});
        return {};
    }
    // 4–5. What is new; a change log that cannot be had is no reason to stop.
    std::vector<Notes> notes;
    if (auto log = client.get_text(checker.service.changelog_url)) {
        if (auto all = parse_changelog(*log))
            notes = notes_between(std::move(*all), program_version, version);
    }
    // 6. Downloaded and verified already.
    if (checker.last_ready && checker.last_ready->first == version) {
        send(checker, update_msg::Ready{version, checker.last_ready->second, std::move(notes)});
        return {};
    }
    // 7. This copy does not update itself.
    if (!checker.installed || !release->installer_url) {
        send(checker, update_msg::Available{version, std::move(notes)});
        return {};
    }
    // 8. Only the service's own installers.
    const std::string& url = *release->installer_url;
    if (!url.starts_with(checker.service.installer_base) || url.find("..") != std::string::npos) {
        return fail(fmt::format(
            "{}: {}", tr("unknown installer address", "alamat pemasang tidak dikenal"), url));
    }
    // 9. Refused by the system before.
    if (update_blocked_for(version)) {
        send(checker, update_msg::Blocked{version, std::move(notes)});
        return {};
    }
    // 10. Download and verify.
    send(checker, update_msg::Downloading{version, notes});
    auto path = download_installer(client, url, checker.download_folder);
    if (!path) return fail(std::move(path.error()));
    checker.last_ready = std::make_pair(version, *path);
    send(checker, update_msg::Ready{version, *path, std::move(notes)});
    return {};
}

void run_update_thread(Sender<UpdateMsg> messages, Receiver<UpdateCheckRequest> requests,
                       GuiHandle gui, bool installed) {
    UpdateChecker checker;
    checker.messages = std::move(messages);
    checker.gui = std::move(gui);
    checker.installed = installed;
    bool requested = false;
    for (;;) {
        if (auto ok = check_for_update(checker, requested); !ok)
            send(checker, update_msg::Failed{fmt::format("{:#}", ok.error()), requested});
        UpdateCheckRequest request;
        const RecvStatus got = requests.recv_for(
            request, std::chrono::duration_cast<std::chrono::milliseconds>(update_check_interval));
        if (got == RecvStatus::Disconnected) return;
        requested = got == RecvStatus::Value;
    }
}

}  // namespace tav
