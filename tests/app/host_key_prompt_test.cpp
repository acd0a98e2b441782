// The host-key window: what it shows for a new and a changed key, the answer each button
// sends on the question's reply channel, closing it, several asking tabs; and against a real
// sshd, trusting a new server from the window brings the shell up and saves its key.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <imgui_internal.h>

#include "app/host_key_prompt.hpp"
#include "app/windows.hpp"
#include "app_fixture.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "support/sshd_fixture.hpp"

namespace tav::test {
namespace {

class HostKeyWindow : public AppTest {
  protected:
    HostKeyWindow() { start(); }
    ~HostKeyWindow() override { set_language(Language::English); }

    // A question put into a tab; the test keeps the checking side's receiver.
    OneshotReceiver<HostKeyAnswer> ask(Tab& tab, bool changed,
                                       const std::string& host_port = "10.0.0.5:22") {
        auto [reply, answer] = make_oneshot<HostKeyAnswer>();
        tab.host_key_question = std::make_shared<HostKeyQuestion>(HostKeyQuestion{
            host_port, "ssh-ed25519", "SHA256:uWz2Jn3p0hVQm3mE4Pz8r0mWnQy3b1h1jq5Qw0x0Y9k",
            std::move(reply), changed});
        tab.status = TabStatus::connecting("Waiting for you to check the host key…");
        return std::move(answer);
    }

    // One frame with the window alone, as the frame draws it among the other windows.
    void window_frame() {
        if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        host_key_window(app());
        ImGui::Render();
    }

    static ImGuiWindow* window() { return ImGui::FindWindowByName(kHostKeyWindowId); }
    static bool shown() { return window() != nullptr && window()->Active; }

    // Moves the mouse along a row of the window until the item is hovered, then presses and
    // releases the primary button over it. False when the item is not found on that row.
    bool click_on_row(const std::function<void()>& frame_fn, ImGuiID id, float y, float from_x,
                      float to_x) {
        ImGuiIO& io = ImGui::GetIO();
        const float step = from_x < to_x ? 3.0f : -3.0f;
        for (float x = from_x; step > 0 ? x <= to_x : x >= to_x; x += step) {
            io.MousePos = ImVec2(x, y);
            io.MouseDown[0] = false;
            frame_fn();
            if (GImGui->HoveredId != id) continue;
            io.MouseDown[0] = true;
            frame_fn();
            io.MouseDown[0] = false;
            frame_fn();
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            return true;
        }
        return false;
    }

    // A button of the bottom row, by its caption. A window that has just appeared takes its
    // size in its second frame.
    bool click_button(const std::function<void()>& frame_fn, const std::string& label) {
        frame_fn();
        frame_fn();
        ImGuiWindow* w = window();
        if (!w) return false;
        const ImGuiStyle& style = ImGui::GetStyle();
        const float y = w->Pos.y + w->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
        return click_on_row(frame_fn, w->GetID(label.c_str()), y, w->Pos.x, w->Pos.x + w->Size.x);
    }

    bool click_close(const std::function<void()>& frame_fn) {
        frame_fn();
        frame_fn();
        ImGuiWindow* w = window();
        if (!w) return false;
        const ImRect bar = w->TitleBarRect();
        return click_on_row(frame_fn, w->GetID("#CLOSE"), (bar.Min.y + bar.Max.y) / 2,
                            bar.Max.x - 1, bar.Min.x);
    }

    // Whether the window painted anything in the colour.
    static bool painted_in(ImU32 colour) {
        for (const ImDrawVert& v : window()->DrawList->VtxBuffer) {
            if (v.col == colour) return true;
        }
        return false;
    }

    std::function<void()> isolated() {
        return [this] { window_frame(); };
    }
};

TEST_F(HostKeyWindow, ANewKeyAsksWithThreeButtonsAndAChangedKeyWarnsWithTwo) {
    struct Case {
        bool changed;
        Language language;
        std::string title;
        std::vector<std::string> buttons;  // left to right
    };
    const Case cases[] = {
        {false, Language::English, "New server", {"Trust and connect", "Connect once", "Cancel"}},
        {true,
         Language::English,
         "WARNING: host key changed",
         {"Disconnect", "Replace the saved key and connect"}},
        {false,
         Language::Indonesian,
         "Server baru",
         {"Percayai dan sambungkan", "Sambungkan sekali", "Batal"}},
        {true,
         Language::Indonesian,
         "PERINGATAN: host key berubah",
         {"Putuskan", "Ganti host key tersimpan dan sambungkan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        set_language(c.language);
        Tab& tab = open_tab("web");
        auto answer = ask(tab, c.changed);
        window_frame();
        window_frame();
        ASSERT_TRUE(shown());
        EXPECT_EQ(host_key_window_title(*tab.host_key_question), c.title);
        EXPECT_GE(window()->ContentSize.x, 440.0f);
        // Only a changed key paints the red warning; both show the grey hint.
        EXPECT_EQ(painted_in(rgb(0xC03B2B)), c.changed);
        EXPECT_TRUE(painted_in(rgb(0x6A737D)));
        EXPECT_TRUE(painted_in(rgb(0x000000)));  // header and fingerprint, emphasised

        // The buttons from left to right: each one's right neighbour is hovered further right.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float y = window()->Pos.y + window()->Size.y - style.WindowPadding.y -
                        ImGui::GetFrameHeight() / 2;
        std::vector<float> found_at;
        for (float x = window()->Pos.x; x < window()->Pos.x + window()->Size.x; x += 3.0f) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            window_frame();
            const ImGuiID hovered = GImGui->HoveredId;
            if (hovered == 0) continue;
            for (std::size_t i = 0; i < c.buttons.size(); ++i) {
                if (hovered == window()->GetID(c.buttons[i].c_str()) && found_at.size() == i) {
                    found_at.push_back(x);
                }
            }
        }
        EXPECT_EQ(found_at.size(), c.buttons.size());
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

        // Without a click nothing is answered and the question stays.
        HostKeyAnswer got{};
        EXPECT_EQ(answer.try_recv(got), RecvStatus::Empty);
        EXPECT_TRUE(tab.host_key_question);
        app().tabs.clear();
        window_frame();
    }
}

// Every text of the body, top to bottom, in both languages; switching the language while the
// body is shown changes them all on the next frame.
TEST_F(HostKeyWindow, TheBodyShowsEveryTextInOrderInTheCurrentLanguage) {
    // The body's texts in drawing order, as the toolkit's text log records them. The log ends
    // with the window that started it, so it is read inside the window.
    auto drawn = [](const HostKeyQuestion& q) {
        if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("body test");
        ImGui::LogToBuffer();
        std::optional<HostKeyAnswer> answer;
        host_key_dialog(q, "web", answer);
        const std::string text = GImGui->LogBuffer.c_str();
        ImGui::End();
        ImGui::Render();
        return text;
    };
    const std::string fingerprint = "SHA256:uWz2Jn3p0hVQm3mE4Pz8r0mWnQy3b1h1jq5Qw0x0Y9k";
    const std::string hint_en = "On the server: ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub";
    const std::string hint_id = "Di server: ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub";
    struct Case {
        bool changed;
        Language language;
        std::vector<std::string> texts;  // top to bottom
    };
    const Case cases[] = {
        {false,
         Language::English,
         {"web — 10.0.0.5:22",
          "First connection to this server. Check that the fingerprint matches the server's "
          "before trusting it:",
          "ssh-ed25519", fingerprint, hint_en, "Trust and connect", "Connect once", "Cancel"}},
        {false,
         Language::Indonesian,
         {"web — 10.0.0.5:22",
          "Koneksi pertama ke server ini. Pastikan fingerprint-nya sama dengan milik server "
          "sebelum memercayainya:",
          "ssh-ed25519", fingerprint, hint_id, "Percayai dan sambungkan", "Sambungkan sekali",
          "Batal"}},
        {true,
         Language::English,
         {"web — 10.0.0.5:22",
          "The server sent a different key from the one saved for it. Someone may be "
          "intercepting the connection — or the server was reinstalled. Only continue if you "
          "know why the key changed.",
          "ssh-ed25519", fingerprint, hint_en, "Disconnect", "Replace the saved key and connect"}},
        {true,
         Language::Indonesian,
         {"web — 10.0.0.5:22",
          "Server mengirim host key yang berbeda dari yang tersimpan. Bisa jadi ada pihak yang "
          "menyadap koneksi — atau server dipasang ulang. Lanjutkan hanya jika Anda tahu "
          "mengapa host key-nya berubah.",
          "ssh-ed25519", fingerprint, hint_id, "Putuskan",
          "Ganti host key tersimpan dan sambungkan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts[1]);
        auto [reply, answer] = make_oneshot<HostKeyAnswer>();
        const HostKeyQuestion q{"10.0.0.5:22", "ssh-ed25519", fingerprint, std::move(reply),
                                c.changed};
        // Drawn once in the other language, then in this one.
        set_language(c.language == Language::English ? Language::Indonesian : Language::English);
        drawn(q);
        set_language(c.language);
        const std::string log = drawn(q);
        std::size_t at = 0;
        for (const std::string& t : c.texts) {
            const auto found = log.find(t, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << t << "\n" << log;
            at = found + t.size();
        }
        // Nothing of the other case is shown.
        const Case& other = cases[(&c - cases) ^ 2];
        EXPECT_EQ(log.find(other.texts[1]), std::string::npos);
        EXPECT_EQ(log.find(other.texts[5]), std::string::npos);
    }
}

// The hint names the server's key file of the type shown, in both languages.
TEST_F(HostKeyWindow, TheHintNamesTheKeyFileOfTheKeyType) {
    struct Case {
        const char* key_type;
        const char* file;
    };
    const Case cases[] = {{"ssh-ed25519", "ssh_host_ed25519_key.pub"},
                          {"ecdsa-sha2-nistp256", "ssh_host_ecdsa_key.pub"},
                          {"ecdsa-sha2-nistp521", "ssh_host_ecdsa_key.pub"},
                          {"ssh-rsa", "ssh_host_rsa_key.pub"}};
    for (const Case& c : cases) {
        for (const Language language : {Language::English, Language::Indonesian}) {
            SCOPED_TRACE(c.key_type);
            set_language(language);
            if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
            auto [reply, answer] = make_oneshot<HostKeyAnswer>();
            const HostKeyQuestion q{"10.0.0.5:22", c.key_type, "SHA256:x", std::move(reply), false};
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::Begin("hint test");
            ImGui::LogToBuffer();
            std::optional<HostKeyAnswer> slot;
            host_key_dialog(q, "web", slot);
            const std::string log = GImGui->LogBuffer.c_str();
            ImGui::End();
            ImGui::Render();
            const std::string want =
                std::string(language == Language::English ? "On the server" : "Di server") +
                ": ssh-keygen -lf /etc/ssh/" + c.file;
            EXPECT_NE(log.find(want), std::string::npos) << log;
        }
    }
    set_language(Language::English);
}

TEST_F(HostKeyWindow, EachButtonSendsItsAnswerAndTheTabMovesOn) {
    struct Case {
        bool changed;
        std::string button;
        HostKeyAnswer expected;
        std::string status;
    };
    const std::string waiting = "Waiting for you to check the host key…";
    const Case cases[] = {
        {false, "Trust and connect", HostKeyAnswer::TrustAndSave, "Authenticating…"},
        {false, "Connect once", HostKeyAnswer::ConnectOnce, "Authenticating…"},
        {false, "Cancel", HostKeyAnswer::Reject, waiting},
        {true, "Disconnect", HostKeyAnswer::Reject, waiting},
        {true, "Replace the saved key and connect", HostKeyAnswer::TrustAndSave, "Authenticating…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Tab& tab = open_tab("web");
        const std::uint64_t id = tab.id;
        auto answer = ask(tab, c.changed);
        window_frame();
        ASSERT_TRUE(click_button(isolated(), c.button));

        HostKeyAnswer got{};
        ASSERT_EQ(answer.try_recv(got), RecvStatus::Value);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(answer.try_recv(got), RecvStatus::Disconnected);  // one answer, then closed
        EXPECT_FALSE(tab_by_id(id)->host_key_question);
        EXPECT_EQ(tab_by_id(id)->status, TabStatus::connecting(c.status));
        window_frame();
        EXPECT_FALSE(shown());
        app().tabs.clear();
    }
}

TEST_F(HostKeyWindow, ClosingTheWindowRejectsTheKey) {
    Tab& tab = open_tab("web");
    auto answer = ask(tab, false);
    window_frame();
    ASSERT_TRUE(click_close(isolated()));
    HostKeyAnswer got{};
    ASSERT_EQ(answer.try_recv(got), RecvStatus::Value);
    EXPECT_EQ(got, HostKeyAnswer::Reject);
    EXPECT_FALSE(tab.host_key_question);
    EXPECT_EQ(tab.status, TabStatus::connecting("Waiting for you to check the host key…"));
}

TEST_F(HostKeyWindow, TheFirstAskingTabIsAnsweredFirstAndAGoneCheckIsNoError) {
    const std::uint64_t plain = open_tab("plain").id;
    const std::uint64_t first = open_tab("first").id;
    const std::uint64_t second = open_tab("second").id;
    auto first_answer = ask(*tab_by_id(first), false, "a.lan:22");
    auto second_answer = ask(*tab_by_id(second), true, "b.lan:2222");
    window_frame();

    ASSERT_TRUE(click_button(isolated(), "Connect once"));
    HostKeyAnswer got{};
    EXPECT_EQ(first_answer.try_recv(got), RecvStatus::Value);
    EXPECT_EQ(second_answer.try_recv(got), RecvStatus::Empty);

    // The second tab's question comes next, in the same window.
    window_frame();
    ASSERT_TRUE(shown());
    // Its check has given up meanwhile: the answer goes nowhere, the tab still moves on.
    second_answer.close();
    ASSERT_TRUE(click_button(isolated(), "Replace the saved key and connect"));
    EXPECT_FALSE(tab_by_id(second)->host_key_question);
    EXPECT_EQ(tab_by_id(second)->status, TabStatus::connecting("Authenticating…"));
    EXPECT_EQ(tab_by_id(plain)->status, TabStatus::connecting("Connecting…"));
}

// ---------------------------------------------------------------------------------------------
// Against a real sshd

class HostKeyConnection : public AppTest {
  protected:
    HostKeyConnection() { start(); }

    SshdFixture sshd;
};

TEST_F(HostKeyConnection, TrustingANewServerInTheWindowConnectsAndSavesItsKey) {
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const KeyPair key = sshd.make_client_key("ed25519");
    Session s = sshd_session(sshd, AuthMethod::Key, key.private_key.string());
    s.id = "host-key-e2e";
    s.name = "fresh";
    connect_now(app(), s, TabPlacement::Append, 0, gui);
    ASSERT_EQ(app().tabs.size(), 1u);

    ASSERT_TRUE(frames_until([&] {
        ImGuiWindow* w = ImGui::FindWindowByName(kHostKeyWindowId);
        return w && w->Active;
    })) << app().tabs[0].status.text;
    EXPECT_FALSE(app().tabs[0].host_key_question->changed);
    const std::string fingerprint = app().tabs[0].host_key_question->fingerprint;
    EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u);

    // The same clicks a user makes, through whole frames of the application, once the new
    // window has its size.
    frame();
    frame();
    ImGuiWindow* w = ImGui::FindWindowByName(kHostKeyWindowId);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float y = w->Pos.y + w->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
    const ImGuiID trust = w->GetID("Trust and connect");
    ImGuiIO& io = ImGui::GetIO();
    bool clicked = false;
    for (float x = w->Pos.x; x < w->Pos.x + w->Size.x && !clicked; x += 3.0f) {
        io.MousePos = ImVec2(x, y);
        frame();
        if (GImGui->HoveredId != trust) continue;
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        clicked = true;
    }
    ASSERT_TRUE(clicked);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    ASSERT_TRUE(frames_until([&] { return app().tabs[0].status.is_connected(); }))
        << app().tabs[0].status.text;
    EXPECT_FALSE(app().tabs[0].host_key_question);

    // known_hosts holds the server's key under [127.0.0.1]:port, as OpenSSH writes it.
    const std::string saved = read_text(config_dir() / "known_hosts");
    const std::string name = "[127.0.0.1]:" + std::to_string(sshd.port()) + " ";
    bool found = false;
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        const std::string text = sshd.host_key_text(type);  // "type base64"
        const std::string blob = text.substr(text.find(' ') + 1);
        if (saved.find(name) != std::string::npos && saved.find(blob) != std::string::npos) {
            found = true;
        }
    }
    EXPECT_TRUE(found) << saved;

    // The next connection knows the server: no question, straight to the shell.
    app().pending_reconnect = PendingReconnect{app().tabs[0].id, s};
    frame();
    ASSERT_TRUE(frames_until([&] { return app().tabs[0].status.is_connected(); }))
        << app().tabs[0].status.text;
    EXPECT_FALSE(app().tabs[0].host_key_question);
}

}  // namespace
}  // namespace tav::test
