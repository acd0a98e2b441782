#include <algorithm>
#include <utility>

#include "base/unicode.hpp"
#include "terminal/terminal.hpp"

namespace tav {

std::string row_text(const VtParser& parser, std::uint64_t abs_row, std::uint16_t first_col,
                     std::uint16_t last_col) {
    std::string out;
    if (abs_row >= parser.total_rows()) return out;
    const int cols = parser.cols();
    if (first_col >= cols) return out;
    const int last = std::min<int>(last_col, cols - 1);
    const Cell* cells = parser.row(abs_row);
    int end = first_col;  // where the last cell that added characters ended
    char32_t chars[kMaxCellChars];
    for (int c = first_col; c <= last; ++c) {
        const Cell& cell = cells[c];
        if (cell.flags & CellWideCont) {
            // The second half of a wide character; at the start of the range the text begins
            // with the next column, without a blank before it.
            if (c == first_col) end = c + 1;
            continue;
        }
        const int n = parser.cell_chars(cell, chars);
        if (n == 0) continue;
        out.append(std::size_t(std::max(0, c - end)), ' ');
        for (int i = 0; i < n; ++i) append_utf8(out, chars[i]);
        end = c + ((cell.flags & CellWide) ? 2 : 1);
    }
    return out;
}

std::optional<std::string> selection_text(const TerminalState& term) {
    if (!term.selection || term.selection->empty()) return std::nullopt;
    const Selection& s = *term.selection;
    std::pair<std::uint64_t, std::uint16_t> a{s.start_row, s.start_col};
    std::pair<std::uint64_t, std::uint16_t> b{s.end_row, s.end_col};
    if (b < a) std::swap(a, b);
    const VtParser& p = term.parser;
    const std::uint16_t last_grid_col = std::uint16_t(p.cols() - 1);
    std::string text;
    const std::uint64_t last_row = std::min<std::uint64_t>(b.first, p.total_rows() - 1);
    for (std::uint64_t row = a.first; row <= last_row; ++row) {
        const std::uint16_t first = row == a.first ? a.second : 0;
        const std::uint16_t last = row == b.first ? b.second : last_grid_col;
        text += row_text(p, row, first, std::min(last, last_grid_col));
        if (row != b.first && !p.row_wrapped(row)) text += "\r\n";
    }
    bool blank = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!is_white_space(next_code_point(text, pos))) {
            blank = false;
            break;
        }
    }
    if (blank) return std::nullopt;
    return text;
}

}  // namespace tav
