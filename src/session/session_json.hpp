#pragma once
// The JSON form of sessions: an indenting writer that lays files out exactly (two spaces per
// level, ": " after keys, no line break after the last bracket) and a strict reader of
// session arrays whose errors name the field and the position.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "session/session.hpp"

namespace tav {

// Writes JSON text with two-space indentation. Values placed inside an array go on their own
// lines; an empty array or object is "[]" / "{}". Inside an object call key() before each
// value.
class JsonWriter {
  public:
    void begin_array();
    void end_array();
    void begin_object();
    void end_object();
    void key(std::string_view name);
    void string(std::string_view text);
    void boolean(bool v);
    void unsigned_int(std::uint64_t v);
    void signed_int(std::int64_t v);
    void f32(float v);  // shortest round-trip text; not finite → null
    void null();

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    struct Level {
        bool has_value = false;
        bool is_array = false;
    };
    void before_value();
    void newline_indent();

    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// A JSON string literal: '"' and '\' escaped, \b \t \n \f \r, other control characters as
// \u00xx, everything else as its UTF-8 bytes; bytes that are not UTF-8 become U+FFFD, so the
// file always reads back.
std::string json_quote(std::string_view text);

// The shortest text that reads back as the same float, always with a fraction part; an
// exponent from 1e13 upwards and below 1e-6 ("15.0", "13.5", "1.5e+13", "1e-7").
std::string format_f32(float v);

// Steps over JSON white space (space, tab, line feed, carriage return) from `pos`; the byte
// there, or -1 at the end of the text.
int json_skip_white_space(std::string_view text, std::size_t& pos);

// The value of a hexadecimal digit; -1 for any other character.
int json_hex_digit(char c);

// Writes one session as an object, the next element of the array the writer is in.
void serialize_session(JsonWriter& w, const Session& s);

// "sessions.json" text of a list: "[]" when empty.
std::string sessions_to_json(const std::vector<Session>& sessions);

// Reads one JSON array of sessions starting at pos (JSON white space before it is skipped);
// on success pos is just after the closing "]". Errors end with " at line {} column {}",
// counted in the whole text. The text must be UTF-8.
Result<std::vector<Session>> deserialize_sessions_at(std::string_view text, std::size_t& pos);

// Reads a text that is one JSON array of sessions, with only JSON white space after it.
Result<std::vector<Session>> deserialize_sessions(std::string_view text);

// Reads an already parsed JSON value (for example the "sessions" member of an export file)
// by the same rules. Duplicate keys were already merged by the parser, and positions refer
// to the value's own compact text.
Result<std::vector<Session>> deserialize_sessions_value(const nlohmann::json& value);

}  // namespace tav
