#pragma once
// Text search over terminal rows: every row is a list of entries (a character and the column
// it stands in); a match never spans two rows and matches never overlap.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tav {

struct FindMatch {
    std::uint64_t row = 0;        // absolute row, numbered against the refresh it came from
    std::uint16_t first_col = 0;  // column of the first character, inclusive
    std::uint16_t last_col = 0;   // column of the last character, inclusive

    bool operator==(const FindMatch&) const = default;
};

struct FindEntry {
    char32_t ch = U' ';
    std::uint16_t col = 0;
};

// The first character of the Unicode lower-case mapping of cp (cp itself when it has none).
char32_t fold_case(char32_t cp);

// The query as code points, folded unless match_case.
std::u32string prepare_query(std::string_view utf8_query, bool match_case);

// Appends the matches of one row to out. The query must come from prepare_query; the entries'
// characters are folded here unless match_case.
void find_in_row(std::span<const FindEntry> entries, std::uint64_t row, std::u32string_view query,
                 bool match_case, std::vector<FindMatch>& out);

// Every match of the query in the rows, in row order, then left to right.
std::vector<FindMatch> find_in_rows(const std::vector<std::vector<FindEntry>>& rows,
                                    std::string_view query, bool match_case);

}  // namespace tav
