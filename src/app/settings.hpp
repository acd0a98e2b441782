#pragma once
// "settings.json" in the configuration folder: one JSON object whose keys belong to different
// parts of the program ("language" to the help menu, "editor" to the Files panel). Each writer
// changes only its own key: the whole object is read, the key set, and the object written
// back, keys sorted, two-space indentation, no final line break.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tav {

// "<configuration folder>/settings.json"; none when there is no configuration folder.
std::optional<std::filesystem::path> settings_path();

// The file text after setting `key` to the text `value` in the object `old_text` holds. A
// missing text, one that is not UTF-8 or not JSON, or JSON that is not an object counts as an
// empty object; every other member is kept.
std::string settings_with(const std::optional<std::string>& old_text, std::string_view key,
                          std::string_view value);

// Reads the file, sets the key and writes the file back atomically (a temporary file renamed
// over it), creating its folder first.
Result<void> write_setting(const std::filesystem::path& file, std::string_view key,
                           std::string_view value);

// write_setting on settings.json in the configuration folder; without that folder nothing is
// written. Failures are silent: the setting then lasts until the program ends.
void save_setting(std::string_view key, std::string_view value);

}  // namespace tav
