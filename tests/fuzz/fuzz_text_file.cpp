// fuzz-link: tav_base src/tools/text_file.cpp
// The text editor's file reader: the input is the file. A file that opens for editing is saved
// back; unchanged, a file with one kind of line end comes back byte for byte, and what was
// saved opens again as the same text. A refused file leaves the document as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "support/scratch.hpp"
#include "tools/text_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto dir = fuzz::fresh_folder("text_file");
    const auto path = dir / "doc.txt";
    fuzz::write_bytes(path, input);

    tav::EditorState state;
    state.text = state.saved_text = "before";
    tav::open_text_file(state, path);
    if (!state.path) {
        FUZZ_CHECK(state.text == "before");
        FUZZ_CHECK(state.message && !state.message->ok);
        return 0;
    }
    FUZZ_CHECK(state.text == state.saved_text);
    if (state.read_only) return 0;

    const std::string bytes = tav::editor_file_bytes(state);
    std::string body(input.substr(state.had_bom ? 3 : 0));
    const bool lone_lf = [&] {
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) return true;
        }
        return false;
    }();
    if (!state.uses_crlf || !lone_lf) FUZZ_CHECK(bytes == input);

    tav::save_text_file(state, path);
    FUZZ_CHECK(state.message && state.message->ok);
    tav::EditorState again;
    tav::open_text_file(again, path);
    FUZZ_CHECK(again.path && again.text == state.text);
    FUZZ_CHECK(again.had_bom == state.had_bom);
    return 0;
}
