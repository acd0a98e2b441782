#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "import/dialogs.hpp"

namespace tav {
namespace {

Session with(SessionProtocol protocol, std::string user, std::string host, std::uint16_t port) {
    Session s;
    s.protocol = protocol;
    s.username = std::move(user);
    s.host = std::move(host);
    s.port = port;
    return s;
}

TEST(DialogTexts, Details) {
    EXPECT_EQ(session_details(with(SessionProtocol::Ssh, "", "web", 22)), "SSH web:22");
    EXPECT_EQ(session_details(with(SessionProtocol::Ssh, "root", "web", 2222)),
              "SSH root@web:2222");
    EXPECT_EQ(session_details(with(SessionProtocol::Rdp, "Admin", "desk", 3389)),
              "RDP Admin@desk:3389");
    // Braces in imported texts are shown as they are, never read as a format.
    EXPECT_EQ(session_details(with(SessionProtocol::Ssh, "{}", "{:>9}%s", 22)),
              "SSH {}@{:>9}%s:22");
}

TEST(DialogTexts, WhatACandidateBrings) {
    Session s;
    EXPECT_EQ(candidate_brings(s), "");
    s.key_path = "/home/alice/.ssh/{}";
    EXPECT_EQ(candidate_brings(s), "Key file: /home/alice/.ssh/{}");
    s.forwards = {{ForwardKind::Local, 8080, "db", 5432}, {ForwardKind::Dynamic, 1080, "", 0}};
    EXPECT_EQ(candidate_brings(s),
              "Key file: /home/alice/.ssh/{}; Tunnels: 127.0.0.1:8080 -> db:5432, SOCKS "
              "127.0.0.1:1080");
    s.key_path.clear();
    set_language(Language::Indonesian);
    EXPECT_EQ(candidate_brings(s), "Tunnel: 127.0.0.1:8080 -> db:5432, SOCKS 127.0.0.1:1080");
    s.key_path = "/k";
    EXPECT_EQ(candidate_brings(s),
              "Berkas kunci: /k; Tunnel: 127.0.0.1:8080 -> db:5432, SOCKS 127.0.0.1:1080");
    set_language(Language::English);
}

TEST(DialogTexts, Counts) {
    ImportResult r;
    r.candidates.resize(3);
    r.candidates[1].selected = true;
    EXPECT_EQ(selected_count(r), 1u);
    ExportSelection sel{{{"a", true}, {"b", false}, {"c", true}}};
    EXPECT_EQ(checked_count(sel), 2u);
}

}  // namespace
}  // namespace tav
