#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "session/session.hpp"
#include "session/session_json.hpp"

namespace tav {
namespace {

// A store of one SSH session with one local forward and a font size of 15, as written.
const char* const kExample = R"([
  {
    "id": "2f1c9a4e-3b7d-4c2a-9e8f-1a2b3c4d5e6f",
    "name": "Web \"front\" \\ é 🖥",
    "protocol": "Ssh",
    "host": "10.0.0.5",
    "port": 22,
    "username": "root",
    "auth": "Key",
    "key_path": "/home/u/.ssh/id_ed25519",
    "group": "Production/Jakarta",
    "rdp_embedded": true,
    "rdp_fullscreen": true,
    "rdp_width": 0,
    "rdp_height": 0,
    "rdp_store_credential": false,
    "forwards": [
      {
        "kind": "Local",
        "local_port": 8080,
        "target_host": "127.0.0.1",
        "target_port": 80
      }
    ],
    "font_size": 15.0
  }
])";

std::vector<Session> read_ok(std::string_view text) {
    auto r = deserialize_sessions(text);
    EXPECT_TRUE(r) << (r ? "" : r.error().full());
    return r ? *r : std::vector<Session>{};
}

std::string read_error(std::string_view text) {
    auto r = deserialize_sessions(text);
    EXPECT_FALSE(r) << "read should fail: " << text;
    return r ? std::string() : r.error().full();
}

// The six required keys of a session, for building records in tests.
std::string required(std::string_view extra = "") {
    std::string s =
        R"({"id": "i", "name": "n", "protocol": "Ssh", "host": "h", "port": 22, "username": "u")";
    if (!extra.empty()) {
        s += ", ";
        s += extra;
    }
    return s + "}";
}

TEST(SessionJson, ExampleRoundTripsByteForByte) {
    auto sessions = read_ok(kExample);
    ASSERT_EQ(sessions.size(), 1u);
    const auto& s = sessions[0];
    EXPECT_EQ(s.name, "Web \"front\" \\ é 🖥");
    EXPECT_EQ(s.auth, AuthMethod::Key);
    EXPECT_EQ(s.group, "Production/Jakarta");
    ASSERT_EQ(s.forwards.size(), 1u);
    EXPECT_EQ(s.forwards[0].local_port, 8080);
    EXPECT_EQ(s.forwards[0].target_port, 80);
    EXPECT_EQ(s.font_size, 15.0f);
    EXPECT_EQ(sessions_to_json(sessions), kExample);
}

TEST(SessionJson, SixRequiredKeysReadWithDefaultsAndWriteBackFifteenKeys) {
    auto sessions = read_ok("[" + required() + "]");
    ASSERT_EQ(sessions.size(), 1u);
    const auto& s = sessions[0];
    EXPECT_EQ(s.auth, AuthMethod::Password);
    EXPECT_TRUE(s.rdp_embedded);
    EXPECT_TRUE(s.rdp_fullscreen);
    EXPECT_EQ(s.rdp_width, 0u);
    EXPECT_EQ(s.rdp_height, 0u);
    EXPECT_FALSE(s.rdp_store_credential);
    EXPECT_TRUE(s.forwards.empty());
    EXPECT_FALSE(s.font_size);
    EXPECT_EQ(sessions_to_json(sessions), R"([
  {
    "id": "i",
    "name": "n",
    "protocol": "Ssh",
    "host": "h",
    "port": 22,
    "username": "u",
    "auth": "Password",
    "key_path": "",
    "group": "",
    "rdp_embedded": true,
    "rdp_fullscreen": true,
    "rdp_width": 0,
    "rdp_height": 0,
    "rdp_store_credential": false,
    "forwards": []
  }
])");
}

TEST(SessionJson, EmptyListIsTwoCharacters) {
    EXPECT_EQ(sessions_to_json({}), "[]");
    EXPECT_TRUE(read_ok(" [ ] \n").empty());
}

TEST(SessionJson, KeysInAnyOrderUnknownKeysDropped) {
    auto sessions = read_ok(
        R"([{"password": "secret", "username": "u", "extra": {"a": [1, {"b": null}], "c": -2.5e3},
             "huge": [1e999, -123456789012345678901234567890e99999, 1e-999],
             "port": 2222, "host": "h", "protocol": {"Rdp": null}, "name": "n", "id": "i",
             "forwards": [{"local_port": 1080, "kind": "Dynamic"}], "auth": "Agent"}])");
    ASSERT_EQ(sessions.size(), 1u);
    const auto& s = sessions[0];
    EXPECT_EQ(s.protocol, SessionProtocol::Rdp);
    EXPECT_EQ(s.auth, AuthMethod::Agent);
    EXPECT_EQ(s.port, 2222);
    ASSERT_EQ(s.forwards.size(), 1u);
    EXPECT_EQ(s.forwards[0].kind, ForwardKind::Dynamic);
    EXPECT_EQ(s.forwards[0].target_host, "");
    EXPECT_EQ(s.forwards[0].target_port, 0);
    const auto text = sessions_to_json(sessions);
    EXPECT_EQ(text.find("password"), std::string::npos) << "an unknown key is never written back";
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(SessionJson, EnumerationsAreCaseSensitiveNames) {
    EXPECT_EQ(read_ok("[" + required() + "]").size(), 1u);  // the base record is fine
    auto ssh_lower = std::string(R"([{"id": "i", "name": "n", "protocol": "ssh"}])");
    EXPECT_EQ(read_error(ssh_lower),
              "unknown variant `ssh`, expected `Ssh` or `Rdp` at line 1 column 43");
}

TEST(SessionJson, ArrayFormOfSessionAndForward) {
    auto sessions = read_ok(R"([["i", "n", "Rdp", "h", 3389, "u"],
        ["j", "m", "Ssh", "g", 22, "", "Key", "/k", "A/B", false, false, 800, 600, true,
         [["Local", 8080, "web", 80], ["Dynamic", 1080]], 14]])");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].protocol, SessionProtocol::Rdp);
    EXPECT_EQ(sessions[0].auth, AuthMethod::Password);
    EXPECT_TRUE(sessions[0].rdp_embedded);
    const auto& s = sessions[1];
    EXPECT_EQ(s.auth, AuthMethod::Key);
    EXPECT_EQ(s.key_path, "/k");
    EXPECT_FALSE(s.rdp_embedded);
    EXPECT_EQ(s.rdp_width, 800u);
    EXPECT_TRUE(s.rdp_store_credential);
    ASSERT_EQ(s.forwards.size(), 2u);
    EXPECT_EQ(s.forwards[0], (Forward{ForwardKind::Local, 8080, "web", 80}));
    EXPECT_EQ(s.forwards[1], (Forward{ForwardKind::Dynamic, 1080, "", 0}));
    EXPECT_EQ(s.font_size, 14.0f);
}

TEST(SessionJson, FontSizeForms) {
    auto with = [](std::string_view v) {
        auto s = read_ok("[" + required(std::string("\"font_size\": ") + std::string(v)) + "]");
        return s.empty() ? std::optional<float>(-1.0f) : s[0].font_size;
    };
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"null", std::nullopt},
        {"14", 14.0f},
        {"13.5", 13.5f},
        {"-3", -3.0f},
        {"1e2", 100.0f},
        {"0.1", 0.1f},
        {"16777217", 16777216.0f},  // the nearest float, ties to even
        {"18446744073709551616", 18446744073709551616.0f},
        // Just above the midpoint between 1 and the next float: rounding through a double
        // first would land on the midpoint and then on 1.
        {"1.000000059604644775390625000000001", 1.00000011920928955078125f},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"1e39", inf},
        {"1e999", inf},
        {"-1e999", -inf},
        {"1e-999", 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(with(c.text), c.value) << c.text;
    EXPECT_TRUE(std::signbit(*with("-1e-999")));

    Session s = read_ok("[" + required("\"font_size\": 14") + "]").at(0);
    EXPECT_NE(sessions_to_json({s}).find("\n    \"font_size\": 14.0\n  }"), std::string::npos);
    s.font_size = std::numeric_limits<float>::quiet_NaN();
    const auto nan_text = sessions_to_json({s});
    EXPECT_NE(nan_text.find("\"font_size\": null"), std::string::npos);
    EXPECT_FALSE(read_ok(nan_text).at(0).font_size) << "null reads back as absent";
}

TEST(SessionJson, FloatTextIsShortestWithFractionAndExponentOutsideRange) {
    struct Case {
        float v;
        const char* text;
    };
    const Case cases[] = {
        {15.0f, "15.0"},
        {13.5f, "13.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-2.5f, "-2.5"},
        {0.1f, "0.1"},
        {123456.7f, "123456.7"},
        {1e12f, "1000000000000.0"},
        {9999999e6f, "9999999000000.0"},
        {1e13f, "1e+13"},
        {1.5e13f, "1.5e+13"},
        {0.000001f, "0.000001"},
        {0.0000015f, "0.0000015"},
        {1e-7f, "1e-7"},
        {1.25e-7f, "1.25e-7"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.text;
    EXPECT_EQ(format_f32(std::numeric_limits<float>::infinity()), "null");

    // Every text reads back as the same float.
    std::mt19937 rng(7);
    for (int k = 0; k < 20000; ++k) {
        const auto bits = std::uint32_t(rng());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        const auto text = format_f32(v);
        float back = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(res.ec, std::errc()) << text;
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
        const bool has_exp = text.find('e') != std::string::npos;
        ASSERT_TRUE(has_exp || text.find('.') != std::string::npos) << text;
        const float mag = std::fabs(v);
        if (mag != 0) {
            ASSERT_EQ(has_exp, mag >= 1e13f || mag < 1e-6f) << text;
        }
    }
}

TEST(SessionJson, StringEscapes) {
    EXPECT_EQ(json_quote("a\"b\\c\b\t\n\f\r\x01\x1f\x7f é/"),
              "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é/\"");
    Session s;
    s.id = "i";
    s.name = "q\"\\\b\t\n\f\r\x01 é 😀";
    s.host = std::string("nul\0byte", 8);
    auto back = read_ok(sessions_to_json({s}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], s);
    // Escapes the writer never emits still read.
    auto r = read_ok("[" +
                     std::string(R"({"id": "\u0041\/\ud83d\ude00", "name": "", "protocol": "Ssh",)"
                                 R"( "host": "", "port": 0, "username": ""})") +
                     "]");
    EXPECT_EQ(r.at(0).id, "A/😀");
}

TEST(SessionJson, TextsThatAreNotUtf8AreWrittenSoTheFileReadsBack) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"a\xFF!", "a\xEF\xBF\xBD!"},
        {"\xC3", "\xEF\xBF\xBD"},                                  // cut short at the end
        {"\xC3(", "\xEF\xBF\xBD("},                                // a lead byte without its trail
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"\xE2\x82", "\xEF\xBF\xBD"},  // one broken sequence, one U+FFFD
        {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},  // é😀 unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quote(c.text), "\"" + c.written + "\"");
        Session s;
        s.key_path = c.text;
        auto back = read_ok(sessions_to_json({s}));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].key_path, c.written);
    }
}

TEST(SessionJson, ErrorsNameTheFieldAndThePosition) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {R"([{"id":"a","id":"b"}])", "duplicate field `id` at line 1 column 15"},
        {R"([{"id":"a"}])", "missing field `name` at line 1 column 11"},
        {"[\n  {\n    \"id\": \"a\",\n    \"name\": \"n\"\n  }\n]",
         "missing field `protocol` at line 5 column 3"},
        {R"([{"id":"i","name":"n","protocol":"Ssh","host":"h","port":22}])",
         "missing field `username` at line 1 column 60"},
        {R"([{"id":"a","name":"n","protocol":"Rdp","port":1,"host":"h","username":"u","host":"x"}])",
         "duplicate field `host` at line 1 column 80"},
        {R"([["a","b","Ssh"]])",
         "invalid length 3, expected struct Session with 16 elements at line 1 column 16"},
        {R"([[]])",
         "invalid length 0, expected struct Session with 16 elements at line 1 column 3"},
        {"[" + required(R"("port2": 1, "port": 70000)") + "]",
         "duplicate field `port` at line 1 column 105"},
        {R"([{"id":"i","name":"n","protocol":"Ssh","host":"h","port":70000}])",
         "invalid value: integer `70000`, expected u16 at line 1 column 62"},
        {R"([{"id":"i","name":"n","protocol":"Ssh","host":"h","port":-1}])",
         "invalid value: integer `-1`, expected u16 at line 1 column 59"},
        {R"([{"id":"i","name":"n","protocol":"Ssh","host":"h","port":1.5}])",
         "invalid type: floating point `1.5`, expected u16 at line 1 column 60"},
        {R"([{"id":"i","name":null}])",
         "invalid type: null, expected a string at line 1 column 22"},
        {R"([{"id":7}])", "invalid type: integer `7`, expected a string at line 1 column 8"},
        {R"(["x"])", "invalid type: string \"x\", expected struct Session at line 1 column 4"},
        {R"([{"id":"i","name":"n","protocol":1}])",
         "invalid type: integer `1`, expected variant identifier at line 1 column 34"},
        {R"([{"id":"i","name":"n","protocol":{"Rdp":1}}])",
         "invalid type: integer `1`, expected unit at line 1 column 41"},
        {"[" + required(R"("auth": "password")") + "]",
         "unknown variant `password`, expected one of `Password`, `Key`, `Agent` at line 1 column "
         "105"},
        {"[" + required(R"("rdp_embedded": "yes")") + "]",
         "invalid type: string \"yes\", expected a boolean at line 1 column 108"},
        {"[" + required(R"("rdp_width": 4294967296)") + "]",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 110"},
        {"[" + required(R"("forwards": {})") + "]",
         "invalid type: map, expected a sequence at line 1 column 99"},
        {"[" + required(R"("forwards": [{"kind": "Local"}])") + "]",
         "missing field `local_port` at line 1 column 117"},
        {"[" + required(R"("forwards": [{"kind": "Remote", "local_port": 1}])") + "]",
         "unknown variant `Remote`, expected `Local` or `Dynamic` at line 1 column 117"},
        {"[" + required(R"("forwards": [["Local"]])") + "]",
         "invalid length 1, expected struct Forward with 4 elements at line 1 column 109"},
        {"[" + required(R"("font_size": "big")") + "]",
         "invalid type: string \"big\", expected f32 at line 1 column 105"},
        // Syntax.
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[" + required() + ",]", "trailing comma at line 1 column 88"},
        {"[" + required() + "] x", "trailing characters at line 1 column 89"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {R"([{"id" "i"}])", "expected `:` at line 1 column 8"},
        {R"([{id: "i"}])", "key must be a string at line 1 column 3"},
        {R"([{"id": "a	b"}])",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {R"([{"id": "\x"}])", "invalid escape at line 1 column 11"},
        {R"([{"id": "\ud800"}])", "lone leading surrogate in hex escape at line 1 column 15"},
        {"[{\"id\": \"\xC3\"}]", "invalid unicode code point at line 1 column 10"},
        {R"([{"x": [1, 2,]}])", "trailing comma at line 1 column 14"},
        {R"([{"x": 01}])", "invalid number at line 1 column 9"},
        {R"([{"x": tru}])", "expected ident at line 1 column 11"},
        {R"([{"port": 1e999}])", "number out of range at line 1 column 15"},
        {"[" + required() + " {}]", "expected `,` or `]` at line 1 column 88"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(SessionJson, AFailureFailsTheWholeArray) {
    auto r = deserialize_sessions("[" + required() + ", " + required(R"("port": 99999)") + "]");
    EXPECT_FALSE(r);
}

TEST(SessionJson, DeepNestingInAnUnknownKeyIsRefusedNotCrashing) {
    std::string deep(100000, '[');
    auto e = read_error("[" + required("\"x\": " + deep) + "]");
    EXPECT_TRUE(e.starts_with("recursion limit exceeded at line 1")) << e;
}

TEST(SessionJson, ReadsAtAPositionInsideALargerText) {
    const std::string text = "{\"sessions\":\n [" + required() + "] , \"x\": 1}";
    std::size_t pos = text.find('[');
    auto r = deserialize_sessions_at(text, pos);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->size(), 1u);
    EXPECT_EQ(text.substr(pos), " , \"x\": 1}");

    const std::string bad = "{\"sessions\":\n [{\"id\": 1}]}";
    pos = bad.find('[');
    auto e = deserialize_sessions_at(bad, pos);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().full(), "invalid type: integer `1`, expected a string at line 2 column 10");
}

TEST(SessionJson, ReadsAParsedValue) {
    auto value = nlohmann::json::parse(std::string("{\"sessions\": [") + required() + "]}");
    auto r = deserialize_sessions_value(value["sessions"]);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->at(0).username, "u");
    auto bad = deserialize_sessions_value(nlohmann::json::parse(R"([{"id": "i"}])"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().full().starts_with("missing field `name`"));
}

TEST(SessionJson, WriterNestsInsideAnEnclosingObject) {
    Session s;
    s.id = "i";
    JsonWriter w;
    w.begin_object();
    w.key("format");
    w.string("x");
    w.key("sessions");
    w.begin_array();
    serialize_session(w, s);
    w.end_array();
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.end_object();
    const auto& t = w.text();
    EXPECT_TRUE(
        t.starts_with("{\n  \"format\": \"x\",\n  \"sessions\": [\n    {\n      \"id\": \"i\",\n"))
        << t;
    EXPECT_TRUE(t.ends_with("      \"forwards\": []\n    }\n  ],\n  \"empty\": {}\n}")) << t;
}

}  // namespace
}  // namespace tav
