#include "find/find.hpp"

#include <unicode/uchar.h>

#include "base/unicode.hpp"

namespace tav {

char32_t fold_case(char32_t cp) {
    if (cp < 0x80) return (cp >= U'A' && cp <= U'Z') ? cp + 32 : cp;
    // The full lower-case mapping differs from the simple one only by what follows its first
    // character (U+0130 becomes "i" + U+0307), so the simple mapping is that first character.
    return char32_t(u_tolower(UChar32(cp)));
}

std::u32string prepare_query(std::string_view utf8_query, bool match_case) {
    std::u32string q;
    std::size_t pos = 0;
    while (pos < utf8_query.size()) {
        const char32_t c = next_code_point(utf8_query, pos);
        q.push_back(match_case ? c : fold_case(c));
    }
    return q;
}

void find_in_row(std::span<const FindEntry> entries, std::uint64_t row, std::u32string_view query,
                 bool match_case, std::vector<FindMatch>& out) {
    const std::size_t n = query.size();
    if (n == 0 || entries.size() < n) return;
    auto same = [&](std::size_t i, std::size_t j) {
        const char32_t c = entries[i].ch;
        return (match_case ? c : fold_case(c)) == query[j];
    };
    std::size_t k = 0;
    while (k + n <= entries.size()) {
        std::size_t j = 0;
        while (j < n && same(k + j, j)) ++j;
        if (j == n) {
            out.push_back({row, entries[k].col, entries[k + n - 1].col});
            k += n;
        } else {
            ++k;
        }
    }
}

std::vector<FindMatch> find_in_rows(const std::vector<std::vector<FindEntry>>& rows,
                                    std::string_view query, bool match_case) {
    std::vector<FindMatch> out;
    const std::u32string q = prepare_query(query, match_case);
    if (q.empty()) return out;
    for (std::size_t r = 0; r < rows.size(); ++r) find_in_row(rows[r], r, q, match_case, out);
    return out;
}

}  // namespace tav
