// fuzz-link: tav_import
// MobaXterm.ini as the import reads it: every byte as Latin-1 when the text is not UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "import/mobaxterm.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text =
        tav::is_valid_utf8(bytes) ? std::string(bytes) : tav::latin1_to_utf8(bytes);
    const auto result = tav::import_mobaxterm_ini(text, "/home/fuzz");
    FUZZ_CHECK(result.warnings.size() <= 1);
    for (const auto& c : result.candidates) {
        FUZZ_CHECK(c.source == tav::ImportSource::MobaXterm);
        FUZZ_CHECK(!c.session.host.empty() && c.session.port >= 1);
        FUZZ_CHECK(c.session.group == "MobaXterm" || c.session.group.starts_with("MobaXterm/"));
        FUZZ_CHECK(c.session.key_path.find('\\') == std::string::npos);
        if (c.session.protocol == tav::SessionProtocol::Rdp)
            FUZZ_CHECK(c.session.auth == tav::AuthMethod::Password && !c.note);
    }
    return 0;
}
