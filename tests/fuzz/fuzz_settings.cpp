// fuzz-link: tav_sftp tav_platform tav_base src/app/files_edit.cpp src/app/settings.cpp
// settings.json as the program reads and rewrites it: the input is the file. Reading the editor
// never fails; setting a key gives an object that reads back with that key, and every other
// member of an object that was there is kept unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/files_edit.hpp"
#include "app/settings.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto editor = tav::editor_in_settings(input);

    for (const char* value : {"plain", "vscode"}) {
        const std::string out = tav::settings_with(input, "editor", value);
        FUZZ_CHECK(tav::editor_in_settings(out) == value);
        const nlohmann::json written = nlohmann::json::parse(out, nullptr, false);
        FUZZ_CHECK(written.is_object());
        const nlohmann::json before = nlohmann::json::parse(input, nullptr, false);
        if (!before.is_discarded() && before.is_object()) {
            FUZZ_CHECK(written.size() == before.size() + (before.contains("editor") ? 0 : 1));
            for (const auto& [key, member] : before.items()) {
                if (key != "editor") FUZZ_CHECK(written.at(key) == member);
            }
        } else {
            FUZZ_CHECK(written.size() == 1);
            FUZZ_CHECK(!editor);
        }
    }
    return 0;
}
