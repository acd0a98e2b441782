// fuzz-link: tav_import
// The export-file reader on a picked file's text (every byte as Latin-1 when it is not
// UTF-8, as the import reads it). What it accepts is written out again and reads back equal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "import/export_file.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text =
        tav::is_valid_utf8(bytes) ? std::string(bytes) : tav::latin1_to_utf8(bytes);
    const auto sessions = tav::read_export_file(text);
    if (!sessions) {
        FUZZ_CHECK(sessions.error().message() == "not a Tavorine sessions file");
        return 0;
    }
    const std::string again = tav::export_file_text(*sessions, "2026-12-26T00:00:00+00:00");
    const auto back = tav::read_export_file(again);
    FUZZ_CHECK(back.has_value() && *back == *sessions);
    return 0;
}
