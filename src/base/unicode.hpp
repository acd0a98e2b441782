#pragma once
// Unicode helpers on UTF-8 text.

#include <string>
#include <string_view>

namespace tav {

// Full Unicode lower-case mapping with the root locale (final sigma, U+0130 → "i̇").
// Invalid UTF-8 sequences are kept byte for byte.
std::string to_lower_full(std::string_view utf8);

// Removes Unicode White_Space from both ends.
std::string_view trim_ws(std::string_view utf8);

// True when the code point has the Unicode White_Space property.
bool is_white_space(char32_t cp);

bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string utf8_or_replacement(std::string_view bytes);

// Every byte taken as the Latin-1 character of the same value.
std::string latin1_to_utf8(std::string_view bytes);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// Decodes one code point at pos (advancing it); an invalid byte gives U+FFFD and advances one.
char32_t next_code_point(std::string_view s, std::size_t& pos);

}  // namespace tav
