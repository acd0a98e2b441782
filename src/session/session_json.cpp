#include "session/session_json.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/unicode.hpp"

namespace tav {

// ---------------------------------------------------------------------------------------
// Writer

void JsonWriter::newline_indent() {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    auto& level = levels_.back();
    if (level.has_value) out_ += ',';
    newline_indent();
    level.has_value = true;
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back({false, true});
}

void JsonWriter::end_array() {
    const bool had = levels_.back().has_value;
    levels_.pop_back();
    if (had) newline_indent();
    out_ += ']';
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    levels_.push_back({false, false});
}

void JsonWriter::end_object() {
    end_array();
    out_.back() = '}';
}

void JsonWriter::key(std::string_view name) {
    auto& level = levels_.back();
    if (level.has_value) out_ += ',';
    newline_indent();
    level.has_value = true;
    out_ += json_quote(name);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    out_ += json_quote(text);
}

void JsonWriter::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
}

void JsonWriter::unsigned_int(std::uint64_t v) {
    before_value();
    out_ += std::to_string(v);
}

void JsonWriter::signed_int(std::int64_t v) {
    before_value();
    out_ += std::to_string(v);
}

void JsonWriter::f32(float v) {
    before_value();
    out_ += std::isfinite(v) ? format_f32(v) : "null";
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

std::string json_quote(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else if (c < 0x80) {
                    out += ch;
                } else {
                    // A text that is not UTF-8 (a file name's bytes, say) would make the whole
                    // file unreadable: each broken sequence is written as U+FFFD instead.
                    auto k = int32_t(i);
                    UChar32 cp = 0;
                    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), k, int32_t(text.size()),
                            cp);
                    if (cp < 0)
                        out += "\xEF\xBF\xBD";
                    else
                        out.append(text.substr(i, std::size_t(k) - i));
                    i = std::size_t(k) - 1;
                }
        }
    }
    out += '"';
    return out;
}

std::string format_f32(float v) {
    if (!std::isfinite(v)) return "null";
    // Shortest round-trip digits in scientific form, e.g. "1.5e+13", "-0e+00".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, std::size_t(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exp = 0;
    auto exp_text = sci.substr(e_pos + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

    // The value is 0.d1d2d3… × 10^kk.
    const int length = int(digits.size());
    const int kk = exp + 1;
    const int k = kk - length;
    if (k >= 0 && kk <= 13) {
        out += digits;
        out.append(std::size_t(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 13) {
        out += digits.substr(0, std::size_t(kk));
        out += '.';
        out += digits.substr(std::size_t(kk));
    } else if (kk > -6 && kk <= 0) {
        out += "0.";
        out.append(std::size_t(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        out += std::to_string(std::abs(exp));
    }
    return out;
}

namespace {

const char* protocol_name(SessionProtocol p) {
    return fmt_protocol(p);
}
const char* auth_name(AuthMethod a) {
    switch (a) {
        case AuthMethod::Key:
            return "Key";
        case AuthMethod::Agent:
            return "Agent";
        case AuthMethod::Password:
            break;
    }
    return "Password";
}
const char* kind_name(ForwardKind k) {
    return k == ForwardKind::Dynamic ? "Dynamic" : "Local";
}

}  // namespace

void serialize_session(JsonWriter& w, const Session& s) {
    w.begin_object();
    w.key("id");
    w.string(s.id);
    w.key("name");
    w.string(s.name);
    w.key("protocol");
    w.string(protocol_name(s.protocol));
    w.key("host");
    w.string(s.host);
    w.key("port");
    w.unsigned_int(s.port);
    w.key("username");
    w.string(s.username);
    w.key("auth");
    w.string(auth_name(s.auth));
    w.key("key_path");
    w.string(s.key_path);
    w.key("group");
    w.string(s.group);
    w.key("rdp_embedded");
    w.boolean(s.rdp_embedded);
    w.key("rdp_fullscreen");
    w.boolean(s.rdp_fullscreen);
    w.key("rdp_width");
    w.unsigned_int(s.rdp_width);
    w.key("rdp_height");
    w.unsigned_int(s.rdp_height);
    w.key("rdp_store_credential");
    w.boolean(s.rdp_store_credential);
    w.key("forwards");
    w.begin_array();
    for (const auto& f : s.forwards) {
        w.begin_object();
        w.key("kind");
        w.string(kind_name(f.kind));
        w.key("local_port");
        w.unsigned_int(f.local_port);
        w.key("target_host");
        w.string(f.target_host);
        w.key("target_port");
        w.unsigned_int(f.target_port);
        w.end_object();
    }
    w.end_array();
    if (s.font_size) {
        w.key("font_size");
        w.f32(*s.font_size);
    }
    w.end_object();
}

std::string sessions_to_json(const std::vector<Session>& sessions) {
    JsonWriter w;
    w.begin_array();
    for (const auto& s : sessions) serialize_session(w, s);
    w.end_array();
    return w.take();
}

// ---------------------------------------------------------------------------------------
// Reader
//
// Positions follow one rule: an error names the line and column of the last byte read
// before it was found (columns count bytes from 1), or of the next byte when the fault is
// that byte itself.

int json_skip_white_space(std::string_view text, std::size_t& pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
        ++pos;
    }
    return -1;
}

int json_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

struct ReadFailure {
    std::string message;
};

// A scalar or container met where another type was expected, as the reader's texts show it.
struct Unexpected {
    enum Kind { Null, Bool, Unsigned, Signed, Float, Str, Seq, Map } kind = Null;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string s;
};

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += ch;
        }
    }
    out += '"';
    return out;
}

std::string float_text(double f) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    std::string out(buf, std::size_t(res.ptr - buf));
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string describe(const Unexpected& u) {
    switch (u.kind) {
        case Unexpected::Null:
            return "null";
        case Unexpected::Bool:
            return fmt::format("boolean `{}`", u.b ? "true" : "false");
        case Unexpected::Unsigned:
            return fmt::format("integer `{}`", u.u);
        case Unexpected::Signed:
            return fmt::format("integer `{}`", u.i);
        case Unexpected::Float:
            return fmt::format("floating point `{}`", float_text(u.f));
        case Unexpected::Str:
            return "string " + debug_quote(u.s);
        case Unexpected::Seq:
            return "sequence";
        case Unexpected::Map:
            return "map";
    }
    return "value";
}

struct Number {
    enum Kind { Unsigned, Signed, Float } kind = Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

constexpr int kMaxDepth = 128;

struct FieldSpec {
    const char* name;
    bool required;
};

constexpr std::array<FieldSpec, 16> kSessionFields{{
    {"id", true},
    {"name", true},
    {"protocol", true},
    {"host", true},
    {"port", true},
    {"username", true},
    {"auth", false},
    {"key_path", false},
    {"group", false},
    {"rdp_embedded", false},
    {"rdp_fullscreen", false},
    {"rdp_width", false},
    {"rdp_height", false},
    {"rdp_store_credential", false},
    {"forwards", false},
    {"font_size", false},
}};

constexpr std::array<FieldSpec, 4> kForwardFields{{
    {"kind", true},
    {"local_port", true},
    {"target_host", false},
    {"target_port", false},
}};

class Reader {
  public:
    Reader(std::string_view text, std::size_t pos) : s_(text), i_(pos) {}

    std::size_t pos() const { return i_; }

    std::vector<Session> session_list() {
        return read_seq([this] { return read_session(); });
    }

    void expect_only_white_space() {
        if (peek_ws() >= 0) peek_error("trailing characters");
    }

  private:
    // -- positions and errors -----------------------------------------------------------

    [[noreturn]] void fail_at(const std::string& msg, std::size_t consumed) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t k = 0; k < consumed && k < s_.size(); ++k) {
            if (s_[k] == '\n') {
                ++line;
                line_start = k + 1;
            }
        }
        throw ReadFailure{fmt::format("{} at line {} column {}", msg, line, consumed - line_start)};
    }
    [[noreturn]] void error(const std::string& msg) const { fail_at(msg, i_); }
    [[noreturn]] void peek_error(const std::string& msg) const {
        fail_at(msg, std::min(s_.size(), i_ + 1));
    }

    void enter() {
        if (++depth_ > kMaxDepth) peek_error("recursion limit exceeded");
    }
    void leave() { --depth_; }

    // -- tokens -------------------------------------------------------------------------

    int peek_ws() { return json_skip_white_space(s_, i_); }
    static bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }

    // At the first letter of `word` (already seen to match): steps over the rest of it.
    void ident(std::string_view word) {
        ++i_;
        for (char want : word.substr(1)) {
            if (i_ >= s_.size()) error("EOF while parsing a value");
            if (s_[i_] != want) {
                ++i_;
                error("expected ident");
            }
            ++i_;
        }
    }

    unsigned hex4() {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= s_.size()) error("EOF while parsing a string");
            const int h = json_hex_digit(s_[i_++]);
            if (h < 0) error("invalid escape");
            v = v * 16 + unsigned(h);
        }
        return v;
    }

    // After the opening quote; leaves the position after the closing quote.
    std::string string_body() {
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) error("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c < 0x20) {
                ++i_;
                error("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c == '\\') {
                ++i_;
                if (i_ >= s_.size()) error("EOF while parsing a string");
                const char e = s_[i_++];
                switch (e) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u': {
                        unsigned cp = hex4();
                        if (cp >= 0xDC00 && cp <= 0xDFFF) error("invalid unicode code point");
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                                error("lone leading surrogate in hex escape");
                            }
                            i_ += 2;
                            const unsigned low = hex4();
                            if (low < 0xDC00 || low > 0xDFFF) {
                                error("lone leading surrogate in hex escape");
                            }
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        append_utf8(out, char32_t(cp));
                        break;
                    }
                    default:
                        error("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += char(c);
                ++i_;
                continue;
            }
            // Multi-byte UTF-8: copied as it is once it proves valid.
            int32_t k = int32_t(i_);
            UChar32 cp = 0;
            U8_NEXT(reinterpret_cast<const uint8_t*>(s_.data()), k, int32_t(s_.size()), cp);
            if (cp < 0) {
                i_ = std::size_t(k);
                error("invalid unicode code point");
            }
            out.append(s_.substr(i_, std::size_t(k) - i_));
            i_ = std::size_t(k);
        }
    }

    // The text of a number whose syntax was checked, with what its value needs.
    struct NumberText {
        std::string_view text;
        bool negative = false;
        bool is_float = false;  // a fraction, an exponent or an integer beyond 64 bits
        std::uint64_t mantissa = 0;
    };

    static bool is_digit(int c) { return c >= '0' && c <= '9'; }

    // A number goes on with a digit here.
    void expect_digit() {
        if (is_digit(peek())) return;
        if (i_ >= s_.size()) error("EOF while parsing a value");
        ++i_;
        error("invalid number");
    }

    // At a '-' or a digit: checks the syntax of one number and steps over it.
    NumberText scan_number() {
        const std::size_t start = i_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++i_;
        }
        expect_digit();
        std::uint64_t mantissa = 0;
        bool overflow = false;
        if (peek() == '0') {
            ++i_;
            if (is_digit(peek())) {
                ++i_;
                error("invalid number");
            }
        } else {
            while (is_digit(peek())) {
                const unsigned d = unsigned(s_[i_] - '0');
                if (mantissa > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                    overflow = true;
                else
                    mantissa = mantissa * 10 + d;
                ++i_;
            }
        }
        bool is_float = overflow;
        if (peek() == '.') {
            is_float = true;
            ++i_;
            expect_digit();
            while (is_digit(peek())) ++i_;
        }
        if (peek() == 'e' || peek() == 'E') {
            is_float = true;
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            expect_digit();
            while (is_digit(peek())) ++i_;
        }
        return {s_.substr(start, i_ - start), negative, is_float, mantissa};
    }

    // At a '-' or a digit.
    Number number() {
        const NumberText t = scan_number();
        Number n;
        if (!t.is_float) {
            if (!t.negative) {
                n.kind = Number::Unsigned;
                n.u = t.mantissa;
                return n;
            }
            if (t.mantissa != 0 && t.mantissa <= std::uint64_t(1) << 63) {
                n.kind = Number::Signed;
                n.i = t.mantissa == (std::uint64_t(1) << 63)
                          ? std::numeric_limits<std::int64_t>::min()
                          : -std::int64_t(t.mantissa);
                return n;
            }
            if (t.mantissa == 0) {  // "-0" is the float minus zero
                n.kind = Number::Float;
                n.f = -0.0;
                return n;
            }
        }
        n.kind = Number::Float;
        n.f = parse_double(t.text);
        return n;
    }

    // The 32-bit float nearest to a number's text, rounded once from the decimal digits
    // (going through a double first could round twice). Beyond the float range the value
    // becomes an infinity, below it a zero.
    float nearest_f32(std::string_view text) {
        float v = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc::result_out_of_range) {
            const bool minus = text.front() == '-';
            if (decimal_magnitude(text) < 0) return minus ? -0.0f : 0.0f;
            return minus ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
        }
        if (ec != std::errc() || ptr != text.data() + text.size()) error("invalid number");
        return v;
    }

    double parse_double(std::string_view text) {
        double v = 0;
        const char* first = text.data();
        const char* last = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(first, last, v);
        if (ec == std::errc::result_out_of_range) {
            // Too small rounds to zero; too large is refused.
            if (decimal_magnitude(text) < 0) return text.front() == '-' ? -0.0 : 0.0;
            error("number out of range");
        }
        if (ec != std::errc() || ptr != last) error("invalid number");
        return v;
    }

    // The power of ten of the leading digit of a number text (a rough magnitude).
    static long long decimal_magnitude(std::string_view text) {
        std::size_t k = text.front() == '-' ? 1 : 0;
        long long int_digits = 0;
        long long leading_zeros = 0;
        bool seen_nonzero = false;
        for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
            if (text[k] != '0') seen_nonzero = true;
            if (seen_nonzero) ++int_digits;
        }
        if (k < text.size() && text[k] == '.') {
            for (++k; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
                if (!seen_nonzero) {
                    if (text[k] != '0')
                        seen_nonzero = true;
                    else
                        ++leading_zeros;
                }
            }
        }
        long long exp = 0;
        if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
            ++k;
            bool neg = false;
            if (k < text.size() && (text[k] == '+' || text[k] == '-')) neg = text[k++] == '-';
            for (; k < text.size(); ++k) {
                if (exp < 1'000'000'000) exp = exp * 10 + (text[k] - '0');
            }
            if (neg) exp = -exp;
        }
        const long long lead = int_digits > 0 ? int_digits - 1 : -(leading_zeros + 1);
        return lead + exp;
    }

    // Reads what stands at the position to describe it in a type error. Scalars are read
    // whole; an array or object is only looked at.
    Unexpected unexpected_here() {
        Unexpected u;
        const int c = peek();
        switch (c) {
            case 'n':
                ident("null");
                u.kind = Unexpected::Null;
                return u;
            case 't':
                ident("true");
                u.kind = Unexpected::Bool;
                u.b = true;
                return u;
            case 'f':
                ident("false");
                u.kind = Unexpected::Bool;
                return u;
            case '"':
                ++i_;
                u.kind = Unexpected::Str;
                u.s = string_body();
                return u;
            case '[':
                u.kind = Unexpected::Seq;
                return u;
            case '{':
                u.kind = Unexpected::Map;
                return u;
            default:
                break;
        }
        if (starts_number(c)) {
            const Number n = number();
            switch (n.kind) {
                case Number::Unsigned:
                    u.kind = Unexpected::Unsigned;
                    u.u = n.u;
                    break;
                case Number::Signed:
                    u.kind = Unexpected::Signed;
                    u.i = n.i;
                    break;
                case Number::Float:
                    u.kind = Unexpected::Float;
                    u.f = n.f;
                    break;
            }
            return u;
        }
        peek_error("expected value");
    }

    [[noreturn]] void invalid_type(const Unexpected& u, std::string_view expected) {
        error(fmt::format("invalid type: {}, expected {}", describe(u), expected));
    }
    [[noreturn]] void invalid_type_here(std::string_view expected) {
        invalid_type(unexpected_here(), expected);
    }

    // -- containers ---------------------------------------------------------------------

    // True when another element follows (the position is at it); false at the closing ']'
    // (not yet read).
    bool next_element(bool& first) {
        int c = peek_ws();
        if (c == ']') return false;
        if (c < 0) peek_error("EOF while parsing a list");
        if (!first) {
            if (c != ',') peek_error("expected `,` or `]`");
            ++i_;
            c = peek_ws();
            if (c == ']') peek_error("trailing comma");
            if (c < 0) peek_error("EOF while parsing a value");
        }
        first = false;
        return true;
    }

    void end_seq() {
        const int c = peek_ws();
        if (c == ']') {
            ++i_;
            return;
        }
        if (c == ',') {
            ++i_;
            if (peek_ws() == ']') peek_error("trailing comma");
            peek_error("trailing characters");
        }
        if (c < 0) peek_error("EOF while parsing a list");
        peek_error("trailing characters");
    }

    // The next key of an object, none at the closing '}' (not yet read).
    std::optional<std::string> next_key(bool& first) {
        int c = peek_ws();
        if (c == '}') return std::nullopt;
        if (c < 0) peek_error("EOF while parsing an object");
        if (!first) {
            if (c != ',') peek_error("expected `,` or `}`");
            ++i_;
            c = peek_ws();
            if (c == '}') peek_error("trailing comma");
        }
        first = false;
        if (c < 0) peek_error("EOF while parsing a value");
        if (c != '"') peek_error("key must be a string");
        ++i_;
        return string_body();
    }

    void colon() {
        const int c = peek_ws();
        if (c == ':') {
            ++i_;
            return;
        }
        if (c < 0) peek_error("EOF while parsing an object");
        peek_error("expected `:`");
    }

    // Reads and drops any value.
    void skip_value() {
        const int c = peek_ws();
        if (c < 0) peek_error("EOF while parsing a value");
        if (c == '[') {
            enter();
            ++i_;
            bool first = true;
            while (next_element(first)) skip_value();
            ++i_;
            leave();
            return;
        }
        if (c == '{') {
            enter();
            ++i_;
            bool first = true;
            while (next_key(first)) {
                colon();
                skip_value();
            }
            ++i_;
            leave();
            return;
        }
        if (starts_number(c)) {
            // Only the syntax counts: a number too large for any type is still a number.
            (void)scan_number();
            return;
        }
        (void)unexpected_here();
    }

    // -- typed values -------------------------------------------------------------------

    void require_value() {
        if (peek_ws() < 0) peek_error("EOF while parsing a value");
    }

    std::string read_string() {
        require_value();
        if (peek() != '"') invalid_type_here("a string");
        ++i_;
        return string_body();
    }

    bool read_bool() {
        require_value();
        if (peek() == 't') {
            ident("true");
            return true;
        }
        if (peek() == 'f') {
            ident("false");
            return false;
        }
        invalid_type_here("a boolean");
    }

    template <class T>
    T read_unsigned(std::string_view type_name) {
        require_value();
        const int c = peek();
        if (!starts_number(c)) invalid_type_here(type_name);
        const Number n = number();
        switch (n.kind) {
            case Number::Unsigned:
                if (n.u > std::numeric_limits<T>::max())
                    error(fmt::format("invalid value: integer `{}`, expected {}", n.u, type_name));
                return T(n.u);
            case Number::Signed:
                error(fmt::format("invalid value: integer `{}`, expected {}", n.i, type_name));
            case Number::Float: {
                Unexpected u;
                u.kind = Unexpected::Float;
                u.f = n.f;
                invalid_type(u, type_name);
            }
        }
        error("invalid number");
    }

    std::optional<float> read_optional_f32() {
        require_value();
        const int c = peek();
        if (c == 'n') {
            ident("null");
            return std::nullopt;
        }
        if (!starts_number(c)) invalid_type_here("f32");
        return nearest_f32(scan_number().text);
    }

    // An enumeration value: "Name" or {"Name": null}.
    template <std::size_t N>
    std::size_t read_variant(const std::array<const char*, N>& names, std::string_view expected) {
        auto variant_name = [&]() -> std::size_t {
            const int c = peek_ws();
            if (c < 0) peek_error("EOF while parsing a value");
            if (c != '"') invalid_type_here("variant identifier");
            ++i_;
            const std::string name = string_body();
            for (std::size_t k = 0; k < N; ++k)
                if (name == names[k]) return k;
            error(fmt::format("unknown variant `{}`, expected {}", name, expected));
        };
        require_value();
        if (peek() == '{') {
            enter();
            ++i_;
            const std::size_t v = variant_name();
            colon();
            require_value();
            if (peek() == 'n') {
                ident("null");
            } else {
                invalid_type_here("unit");
            }
            const int c = peek_ws();
            if (c < 0) error("EOF while parsing an object");
            if (c != '}') error("expected value");
            ++i_;
            leave();
            return v;
        }
        return variant_name();
    }

    // A struct as an object or as an array of its field values in declaration order. The
    // callback reads field k at the position.
    template <std::size_t N, class ReadField>
    void read_struct(std::string_view name, const std::array<FieldSpec, N>& fields,
                     std::size_t required, ReadField&& read_field) {
        require_value();
        const int c = peek();
        if (c == '{') {
            enter();
            ++i_;
            std::array<bool, N> seen{};
            bool first = true;
            while (auto key = next_key(first)) {
                std::size_t k = 0;
                while (k < N && *key != fields[k].name) ++k;
                if (k == N) {
                    colon();
                    skip_value();
                    continue;
                }
                if (seen[k]) {
                    peek_ws();
                    error(fmt::format("duplicate field `{}`", fields[k].name));
                }
                colon();
                read_field(k);
                seen[k] = true;
            }
            ++i_;  // the closing '}'
            leave();
            for (std::size_t k = 0; k < N; ++k)
                if (fields[k].required && !seen[k])
                    error(fmt::format("missing field `{}`", fields[k].name));
            return;
        }
        if (c == '[') {
            enter();
            ++i_;
            bool first = true;
            for (std::size_t k = 0; k < N; ++k) {
                if (!next_element(first)) {
                    if (k < required) {
                        end_seq();
                        error(fmt::format("invalid length {}, expected struct {} with {} elements",
                                          k, name, N));
                    }
                    break;
                }
                read_field(k);
            }
            end_seq();
            leave();
            return;
        }
        invalid_type_here(fmt::format("struct {}", name));
    }

    Forward read_forward() {
        Forward f;
        read_struct("Forward", kForwardFields, 2, [&](std::size_t k) {
            switch (k) {
                case 0:
                    f.kind = ForwardKind(
                        read_variant(std::array{"Local", "Dynamic"}, "`Local` or `Dynamic`"));
                    break;
                case 1:
                    f.local_port = read_unsigned<std::uint16_t>("u16");
                    break;
                case 2:
                    f.target_host = read_string();
                    break;
                case 3:
                    f.target_port = read_unsigned<std::uint16_t>("u16");
                    break;
            }
        });
        return f;
    }

    // A sequence, each element read by `read_element`.
    template <class ReadElement>
    std::vector<std::invoke_result_t<ReadElement&>> read_seq(ReadElement&& read_element) {
        require_value();
        if (peek() != '[') invalid_type_here("a sequence");
        enter();
        ++i_;
        std::vector<std::invoke_result_t<ReadElement&>> out;
        bool first = true;
        while (next_element(first)) out.push_back(read_element());
        end_seq();
        leave();
        return out;
    }

    Session read_session() {
        Session s;
        read_struct("Session", kSessionFields, 6, [&](std::size_t k) {
            switch (k) {
                case 0:
                    s.id = read_string();
                    break;
                case 1:
                    s.name = read_string();
                    break;
                case 2:
                    s.protocol =
                        SessionProtocol(read_variant(std::array{"Ssh", "Rdp"}, "`Ssh` or `Rdp`"));
                    break;
                case 3:
                    s.host = read_string();
                    break;
                case 4:
                    s.port = read_unsigned<std::uint16_t>("u16");
                    break;
                case 5:
                    s.username = read_string();
                    break;
                case 6:
                    s.auth = AuthMethod(read_variant(std::array{"Password", "Key", "Agent"},
                                                     "one of `Password`, `Key`, `Agent`"));
                    break;
                case 7:
                    s.key_path = read_string();
                    break;
                case 8:
                    s.group = read_string();
                    break;
                case 9:
                    s.rdp_embedded = read_bool();
                    break;
                case 10:
                    s.rdp_fullscreen = read_bool();
                    break;
                case 11:
                    s.rdp_width = read_unsigned<std::uint32_t>("u32");
                    break;
                case 12:
                    s.rdp_height = read_unsigned<std::uint32_t>("u32");
                    break;
                case 13:
                    s.rdp_store_credential = read_bool();
                    break;
                case 14:
                    s.forwards = read_seq([this] { return read_forward(); });
                    break;
                case 15:
                    s.font_size = read_optional_f32();
                    break;
            }
        });
        return s;
    }

    std::string_view s_;
    std::size_t i_;
    int depth_ = 0;
};

}  // namespace

Result<std::vector<Session>> deserialize_sessions_at(std::string_view text, std::size_t& pos) {
    Reader r(text, pos);
    try {
        auto out = r.session_list();
        pos = r.pos();
        return out;
    } catch (const ReadFailure& f) {
        return fail(f.message);
    }
}

Result<std::vector<Session>> deserialize_sessions(std::string_view text) {
    Reader r(text, 0);
    try {
        auto out = r.session_list();
        r.expect_only_white_space();
        return out;
    } catch (const ReadFailure& f) {
        return fail(f.message);
    }
}

Result<std::vector<Session>> deserialize_sessions_value(const nlohmann::json& value) {
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return deserialize_sessions(std::string_view(text));
}

}  // namespace tav
