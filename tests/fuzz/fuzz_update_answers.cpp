// fuzz-link: src/updater/version.cpp tav_platform
// The update service's answers: the version record, the change log and the checksum file.
// What the record reader accepts is written out again and reads back equal; a checksum token
// is always 64 lower-case hexadecimal digits found in the input.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/check.hpp"
#include "updater/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto release = tav::parse_release(text)) {
        nlohmann::json again = {{"versi", release->version}};
        if (release->installer_url) again["url_pemasang"] = *release->installer_url;
        auto back = tav::parse_release(again.dump());
        FUZZ_CHECK(back && back->version == release->version &&
                   back->installer_url == release->installer_url);
        (void)tav::version_newer(release->version, tav::program_version);
    }
    if (auto notes = tav::parse_changelog(text)) {
        const auto kept = tav::notes_between(*notes, "1.1.20", "9.9.9");
        FUZZ_CHECK(kept.size() <= notes->size());
        for (std::size_t i = 1; i < kept.size(); ++i)
            FUZZ_CHECK(!tav::version_newer(kept[i].version, kept[i - 1].version));
    }
    if (auto token = tav::checksum_token(text)) {
        FUZZ_CHECK(token->size() == 64);
        for (char c : *token) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
    (void)tav::parse_version(text);
    return 0;
}
