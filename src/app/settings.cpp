#include "app/settings.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "platform/dirs.hpp"

namespace tav {

std::optional<std::filesystem::path> settings_path() {
    auto dir = config_dir();
    if (!dir) return std::nullopt;
    return *dir / "settings.json";
}

std::string settings_with(const std::optional<std::string>& old_text, std::string_view key,
                          std::string_view value) {
    // nlohmann::json keeps object members in a sorted map, so "editor" comes before
    // "language"; its parser refuses text that is not UTF-8.
    nlohmann::json doc = nlohmann::json::object();
    if (old_text) {
        nlohmann::json parsed = nlohmann::json::parse(*old_text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) doc = std::move(parsed);
    }
    doc[std::string(key)] = std::string(value);
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> write_setting(const std::filesystem::path& file, std::string_view key,
                           std::string_view value) {
    const std::string text = settings_with(read_file(file), key, value);
    if (file.has_parent_path()) (void)create_private_dirs(file.parent_path());
    return with_context(write_file_atomic(file, text, FileAccess::Private),
                        trf("writing {}", "menulis {}", file.filename().string()));
}

void save_setting(std::string_view key, std::string_view value) {
    if (auto path = settings_path()) (void)write_setting(*path, key, value);
}

}  // namespace tav
