// fuzz-link: tav_import
// PuTTY's session files: the input holds several files separated by NUL bytes, each its file
// name (up to the first line feed) and then its "Key=Value" lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "import/putty.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<tav::PuttyRecord> records;
    while (true) {
        const std::size_t nul = input.find('\0');
        const std::string_view file = input.substr(0, nul);
        const std::size_t nl = file.find('\n');
        const std::string_view body =
            nl == std::string_view::npos ? std::string_view() : file.substr(nl + 1);
        records.push_back(
            tav::PuttyRecord{std::string(file.substr(0, nl)), tav::parse_putty_session_file(body)});
        if (nul == std::string_view::npos) break;
        input.remove_prefix(nul + 1);
    }
    const tav::PuttySessions sessions(records);
    const auto result = tav::import_putty(sessions);
    FUZZ_CHECK(result.candidates.size() <= records.size());
    FUZZ_CHECK(result.warnings.size() <= 1);
    for (const auto& c : result.candidates) {
        FUZZ_CHECK(c.session.group == "PuTTY" && c.source == tav::ImportSource::Putty);
        FUZZ_CHECK(c.session.port >= 1);
        FUZZ_CHECK(tav::is_valid_utf8(c.session.name) && tav::is_valid_utf8(c.session.host));
        for (const auto& f : c.session.forwards) FUZZ_CHECK(f.local_port >= 1);
    }
    for (const auto& r : records) FUZZ_CHECK(tav::is_valid_utf8(tav::decode_putty_name(r.key)));
    return 0;
}
