// fuzz-link: src/terminal/vt_parser.cpp src/terminal/screen.cpp ICU::uc
// The terminal's VT engine fed server output with resizes mixed in. The input is a list of
// records: a length byte n > 0 and n bytes of output, or a 0 byte and two bytes giving the
// new size. Whatever the bytes, the cursor stays on the screen, every row has the screen's
// width, wide characters keep both halves and no cell holds more characters than it may.

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/check.hpp"
#include "terminal/vt_parser.hpp"

namespace {

void check(const tav::VtParser& p, std::uint32_t scrollback) {
    FUZZ_CHECK(p.rows() >= 1 && p.cols() >= 1);
    const auto cur = p.cursor();
    FUZZ_CHECK(cur.row < p.rows() && cur.col < p.cols());
    FUZZ_CHECK(p.screen().rows() == p.rows() && p.screen().cols() == p.cols());
    FUZZ_CHECK(p.alternate_screen() ? p.scrollback_rows() == 0 : p.scrollback_rows() <= scrollback);
    FUZZ_CHECK(p.total_rows() == p.scrollback_rows() + p.rows());
    FUZZ_CHECK(p.scrollback_offset() <= p.scrollback_rows());
    char32_t chars[tav::kMaxCellChars];
    for (std::uint64_t r = 0; r < p.total_rows(); ++r) {
        const tav::Cell* row = p.row(r);
        for (int c = 0; c < p.cols(); ++c) {
            const tav::Cell& cell = row[c];
            const int n = p.cell_chars(cell, chars);
            FUZZ_CHECK(n >= 0 && n <= tav::kMaxCellChars);
            FUZZ_CHECK((n == 0) == (cell.ch == 0));
            if (cell.flags & tav::CellWide) {
                FUZZ_CHECK(c + 1 < p.cols() && (row[c + 1].flags & tav::CellWideCont));
            }
            if (cell.flags & tav::CellWideCont) {
                FUZZ_CHECK(c > 0 && (row[c - 1].flags & tav::CellWide) && cell.ch == 0);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint32_t kScrollback = 200;
    tav::VtParser p(24, 80, kScrollback);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t n = data[i++];
        if (n == 0) {
            if (i + 2 > size) break;
            p.set_size(std::uint16_t(1 + data[i] % 64), std::uint16_t(1 + data[i + 1] % 160));
            i += 2;
        } else {
            const std::size_t take = n < size - i ? n : size - i;
            p.process(std::span<const std::uint8_t>(data + i, take));
            i += take;
        }
        const auto c = p.cursor();
        FUZZ_CHECK(c.row < p.rows() && c.col < p.cols());
    }
    check(p, kScrollback);
    p.set_scrollback_offset(~std::uint64_t(0));
    FUZZ_CHECK(p.scrollback_offset() == p.scrollback_rows());
    return 0;
}
