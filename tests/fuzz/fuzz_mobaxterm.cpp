// fuzz-link: tav_import
// MobaXterm.ini as the import reads it: every byte as Latin-1 when the text is not UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "import/mobaxterm.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text =
        tav::is_valid_utf8(bytes) ? std::string(bytes) : tav::latin1_to_utf8(bytes);
    const auto result = tav::import_mobaxterm_ini(text, "/home/fuzz");
    check(result.warnings.size() <= 1);
    for (const auto& c : result.candidates) {
        check(c.source == tav::ImportSource::MobaXterm);
        check(!c.session.host.empty() && c.session.port >= 1);
        check(c.session.group == "MobaXterm" || c.session.group.starts_with("MobaXterm/"));
        check(c.session.key_path.find('\\') == std::string::npos);
        if (c.session.protocol == tav::SessionProtocol::Rdp)
            check(c.session.auth == tav::AuthMethod::Password && !c.note);
    }
    return 0;
}
