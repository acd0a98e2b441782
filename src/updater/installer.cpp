// Starting a downloaded installer: only one verified by this program, checked again just
// before, started once, in a session of its own so that it outlives the program.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "base/text.hpp"
#include "platform/process.hpp"
#include "updater/installer_registry.hpp"
#include "updater/updater.hpp"

namespace tav {

namespace {

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::filesystem::path, std::string>& registry() {
    static std::map<std::filesystem::path, std::string> r;
    return r;
}

std::atomic<bool>& installer_started() {
    static std::atomic<bool> started{false};
    return started;
}

// The start error's reason when exec refused the file for want of permission.
bool refused_by_system(const Error& e) {
    const std::string eacces = std::strerror(EACCES);
    const std::string eperm = std::strerror(EPERM);
    for (const auto& text : e.chain()) {
        if (text.ends_with(": " + eacces) || text.ends_with(": " + eperm)) return true;
    }
    return false;
}

}  // namespace

void remember_verified_installer(const std::filesystem::path& path, std::string sha256) {
    std::lock_guard lock(registry_mutex());
    registry()[path] = std::move(sha256);
}

std::optional<std::string> verified_installer_digest(const std::filesystem::path& path) {
    std::lock_guard lock(registry_mutex());
    auto it = registry().find(path);
    if (it == registry().end()) return std::nullopt;
    return it->second;
}

InstallerOutcome launch_installer(const std::filesystem::path& installer, bool indonesian) {
    InstallerOutcome out;
    if (installer_started().load()) {
        out.error = Error(tr("an installer has already been started", "pemasang sudah dijalankan"));
        return out;
    }
    const auto expected = verified_installer_digest(installer);
    if (!expected) {
        out.error = Error(installer.string() + ": " +
                          tr("not an installer this program downloaded and verified",
                             "bukan pemasang yang diunduh dan diperiksa program ini"));
        return out;
    }
    auto actual = sha256_file(installer);
    if (!actual) {
        out.error = std::move(actual.error());
        return out;
    }
    if (*actual != *expected) {
        out.error = Error(installer.string() + ": " +
                          tr("the installer has changed since it was checked",
                             "pemasang sudah berubah sejak diperiksa"));
        return out;
    }
    ChildOptions options;
    options.own_session = true;
    auto child = ChildProcess::start(
        {installer.string(), "--silent", indonesian ? "--lang=id" : "--lang=en"}, options);
    if (!child) {
        out.start =
            refused_by_system(child.error()) ? InstallerStart::Refused : InstallerStart::Failed;
        out.error = std::move(child.error());
        return out;
    }
    child->detach();  // it updates this program after it has closed; still reaped
    installer_started().store(true);
    out.start = InstallerStart::Started;
    return out;
}

}  // namespace tav
