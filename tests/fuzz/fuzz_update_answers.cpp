// The update service's answers: the version record, the change log and the checksum file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto release = tav::parse_release(text)) {
        (void)tav::version_newer(release->version, tav::program_version);
    }
    if (auto notes = tav::parse_changelog(text)) {
        (void)tav::notes_between(std::move(*notes), "1.1.20", "9.9.9");
    }
    (void)tav::checksum_token(text);
    (void)tav::parse_version(text);
    return 0;
}
