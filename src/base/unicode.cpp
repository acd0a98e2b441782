#include "base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace tav {

bool is_white_space(char32_t cp) {
    return u_hasBinaryProperty(UChar32(cp), UCHAR_WHITE_SPACE);
}

char32_t next_code_point(std::string_view s, std::size_t& pos) {
    UChar32 c = 0;
    int32_t i = int32_t(pos);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(s.size()), c);
    pos = std::size_t(i);
    return c < 0 ? U'\uFFFD' : char32_t(c);
}

bool is_valid_utf8(std::string_view s) {
    int32_t i = 0;
    const auto n = int32_t(s.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    uint8_t buf[4];
    int32_t len = 0;
    UBool err = false;
    U8_APPEND(buf, len, 4, UChar32(cp), err);
    if (err) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(reinterpret_cast<const char*>(buf), std::size_t(len));
}

std::string utf8_or_replacement(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) append_utf8(out, b);
    return out;
}

std::string_view trim_ws(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(s, next))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back over one code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t p = start;
        char32_t cp = next_code_point(s, p);
        if (p != end || !is_white_space(cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string to_lower_full(std::string_view s) {
    if (s.empty()) return {};
    // Valid UTF-8 goes through ICU's full mapping; anything else keeps its invalid bytes.
    if (!is_valid_utf8(s)) {
        std::string out;
        std::size_t pos = 0;
        while (pos < s.size()) {
            std::size_t start = pos;
            UChar32 c = 0;
            int32_t i = int32_t(pos);
            U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(s.size()), c);
            pos = std::size_t(i);
            if (c < 0)
                out.append(s.substr(start, pos - start));
            else
                out += to_lower_full(s.substr(start, pos - start));
        }
        return out;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t ulen = 0;
    u_strFromUTF8(nullptr, 0, &ulen, s.data(), int32_t(s.size()), &err);
    err = U_ZERO_ERROR;
    std::vector<UChar> src(std::size_t(ulen) + 1);
    u_strFromUTF8(src.data(), ulen + 1, nullptr, s.data(), int32_t(s.size()), &err);
    if (U_FAILURE(err)) return std::string(s);
    err = U_ZERO_ERROR;
    int32_t llen = u_strToLower(nullptr, 0, src.data(), ulen, "", &err);
    err = U_ZERO_ERROR;
    std::vector<UChar> low(std::size_t(llen) + 1);
    u_strToLower(low.data(), llen + 1, src.data(), ulen, "", &err);
    if (U_FAILURE(err)) return std::string(s);
    err = U_ZERO_ERROR;
    int32_t olen = 0;
    u_strToUTF8(nullptr, 0, &olen, low.data(), llen, &err);
    err = U_ZERO_ERROR;
    std::string out(std::size_t(olen), '\0');
    u_strToUTF8(out.data(), olen + 1, nullptr, low.data(), llen, &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return std::string(s);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace tav
