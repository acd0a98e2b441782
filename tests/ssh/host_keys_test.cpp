// Saved host keys: the known_hosts format (plain and hashed names, ports, line ends), the
// classification, saving, and the question flow of the check.

#include <gtest/gtest.h>

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "base/text.hpp"
#include "harness.hpp"
#include "ssh/host_keys.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

// A public key made by ssh-keygen: its blob and its "type base64" text.
struct TestKey {
    KeyBlob blob;
    std::string text;
    std::filesystem::path pub;
};

TestKey make_key(const TempDir& dir, const std::string& type, int n) {
    auto k = generate_key(dir / ("k" + std::to_string(n) + "_" + type), type);
    TestKey t;
    t.pub = k.public_key;
    const auto sp1 = k.public_line.find(' ');
    const auto sp2 = k.public_line.find(' ', sp1 + 1);
    t.text = k.public_line.substr(0, sp2);
    t.blob = *base64_decode(k.public_line.substr(sp1 + 1, sp2 - sp1 - 1));
    return t;
}

std::string b64(const KeyBlob& b) {
    return base64_encode(b);
}

class HostKeysFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        ed1_ = new TestKey(make_key(*dir_, "ed25519", 1));
        ed2_ = new TestKey(make_key(*dir_, "ed25519", 2));
        ec1_ = new TestKey(make_key(*dir_, "ecdsa", 3));
    }
    static void TearDownTestSuite() {
        delete ed1_;
        delete ed2_;
        delete ec1_;
        delete dir_;
    }
    std::filesystem::path file() const { return tmp_ / "known_hosts"; }

    TempDir tmp_;
    static TempDir* dir_;
    static TestKey* ed1_;
    static TestKey* ed2_;
    static TestKey* ec1_;
};
TempDir* HostKeysFile::dir_ = nullptr;
TestKey* HostKeysFile::ed1_ = nullptr;
TestKey* HostKeysFile::ed2_ = nullptr;
TestKey* HostKeysFile::ec1_ = nullptr;

TEST(HostKeyText, Base64RoundTripAndStrictness) {
    for (std::string s : {"", "a", "ab", "abc", "abcd", "hello world!"}) {
        const KeyBlob in(s.begin(), s.end());
        const auto enc = base64_encode(in);
        ASSERT_EQ(enc.size() % 4, 0u);
        EXPECT_EQ(*base64_decode(enc), in) << s;
    }
    EXPECT_EQ(*base64_decode("aGVs\r\nbG8=\r"), KeyBlob({'h', 'e', 'l', 'l', 'o'}));
    for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG8=\t", "a===", "aG=VsbG8", "aGVs*G8="})
        EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(HostKeyText, NamesAndTypeNames) {
    EXPECT_EQ(known_hosts_name("server.lan", 22), "server.lan");
    EXPECT_EQ(known_hosts_name("server.lan", 2222), "[server.lan]:2222");
    const KeyBlob ed = {0, 0, 0, 11, 's', 's', 'h', '-', 'e', 'd', '2', '5', '5', '1', '9', 1};
    EXPECT_EQ(key_type_name(ed), "ssh-ed25519");
    EXPECT_EQ(key_type_name(KeyBlob{0, 0, 0}), "");
    EXPECT_EQ(key_type_name(KeyBlob{0, 0, 0, 5, 'a'}), "");
    EXPECT_EQ(key_type_name(KeyBlob{0, 0, 0, 2, 0xff, 'a'}),
              "\xEF\xBF\xBD"
              "a");
}

TEST_F(HostKeysFile, FingerprintMatchesOpenSsh) {
    const auto fp = key_fingerprint(ed1_->blob);
    EXPECT_EQ(fp.size(), 7u + 43u);
    EXPECT_EQ(fp, ssh_keygen_fingerprint(ed1_->pub));
}

TEST_F(HostKeysFile, HostListsPlainAndHashed) {
    EXPECT_TRUE(host_list_names("server.lan,10.0.0.5", "10.0.0.5"));
    EXPECT_TRUE(host_list_names("server.lan,10.0.0.5", "server.lan"));
    EXPECT_FALSE(host_list_names("Server.lan", "server.lan"));
    EXPECT_FALSE(host_list_names("*.lan", "server.lan"));
    EXPECT_FALSE(host_list_names("@cert-authority", "server.lan"));
    // A hashed line made by OpenSSH itself.
    write_text(file(), "[127.0.0.1]:2222 " + ed1_->text + "\n");
    const auto r = run_process({"ssh-keygen", "-H", "-f", file().string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string hashed = read_text(file());
    ASSERT_TRUE(hashed.starts_with("|1|")) << hashed;
    const std::string list = hashed.substr(0, hashed.find(' '));
    EXPECT_TRUE(host_list_names(list, "[127.0.0.1]:2222"));
    EXPECT_FALSE(host_list_names(list, "[127.0.0.1]:2223"));
    EXPECT_FALSE(host_list_names("|1|bad|bad", "[127.0.0.1]:2222"));
    auto keys = read_saved_keys(file(), "[127.0.0.1]:2222");
    ASSERT_TRUE(keys);
    EXPECT_EQ(classify_host_key(*keys, ed1_->blob), HostKeyStatus::Known);
}

TEST_F(HostKeysFile, ReadingAndClassifying) {
    write_text(file(),
               "# comment server.lan ssh-ed25519 x\r\n"
               "short line\r\n"
               "\r\n"
               "other " +
                   ed2_->text +
                   "\r\n"
                   "server.lan,10.0.0.5 " +
                   ed1_->text + " a comment\r\n");
    auto keys = read_saved_keys(file(), "server.lan");
    ASSERT_TRUE(keys) << keys.error().full();
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ(classify_host_key(*keys, ed1_->blob), HostKeyStatus::Known);
    EXPECT_EQ(classify_host_key(*keys, ed2_->blob), HostKeyStatus::Changed);
    // A saved Ed25519 key says nothing about an ECDSA key.
    EXPECT_EQ(classify_host_key(*keys, ec1_->blob), HostKeyStatus::New);
    EXPECT_EQ(read_saved_keys(tmp_ / "missing", "server.lan")->size(), 0u);
}

// Fields are split at any run of spaces and tabs, as OpenSSH splits them; a line of the host
// whose key cannot be read is skipped and its number told, without blocking the host.
TEST_F(HostKeysFile, LinesAreReadAsOpenSshReadsThem) {
    const std::string ed1_b64 = b64(ed1_->blob);
    struct Case {
        std::string line;
        std::size_t keys;
        std::vector<std::size_t> skipped;
    };
    const Case cases[] = {
        {"server.lan ssh-ed25519 " + ed1_b64, 1, {}},
        {"server.lan\tssh-ed25519\t" + ed1_b64, 1, {}},
        {"server.lan  ssh-ed25519   " + ed1_b64 + "  comment", 1, {}},
        {" \t server.lan \t ssh-ed25519 \t" + ed1_b64 + "\r", 1, {}},
        {"  # server.lan ssh-ed25519 " + ed1_b64, 0, {}},
        {"server.lan ssh-ed25519 not-base64", 0, {2}},
        {"server.lan ssh-ed25519 AAAA", 0, {2}},
        {"other.lan ssh-ed25519 not-base64", 0, {}},
        {"@revoked server.lan ssh-ed25519 " + ed1_b64, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_text(file(), "# first\n" + c.line + "\n");
        std::vector<std::size_t> skipped;
        auto keys = read_saved_keys(file(), "server.lan", &skipped);
        ASSERT_TRUE(keys) << keys.error().full();
        EXPECT_EQ(keys->size(), c.keys);
        EXPECT_EQ(skipped, c.skipped);
    }
    // A skipped line does not hide a good line of the same host after it.
    write_text(file(), "server.lan ssh-ed25519 !!!\nserver.lan " + ed1_->text + "\n");
    std::vector<std::size_t> skipped;
    auto keys = read_saved_keys(file(), "server.lan", &skipped);
    ASSERT_TRUE(keys);
    EXPECT_EQ(classify_host_key(*keys, ed1_->blob), HostKeyStatus::Known);
    EXPECT_EQ(skipped, std::vector<std::size_t>{1});
    EXPECT_EQ(skipped_line_notice(1),
              "known_hosts line 1: the key cannot be read; the line is skipped");
    set_language(Language::Indonesian);
    EXPECT_EQ(skipped_line_notice(4), "known_hosts baris 4: kunci tidak terbaca; baris dilewati");
    set_language(Language::English);

    write_text(file(), "server.lan " + ed1_->text + "\nbad \xff\xfe line\n");
    auto utf = read_saved_keys(file(), "server.lan");
    ASSERT_FALSE(utf);
    EXPECT_EQ(utf.error().full(), file().string() + ": stream did not contain valid UTF-8");
}

// What OpenSSH's own client accepts with strict checking is known here too.
TEST_F(HostKeysFile, LinesOpenSshAcceptsAreKnown) {
    const std::string ed1_b64 = b64(ed1_->blob);
    for (const std::string sep : {"\t", "  ", " \t "}) {
        write_text(file(), "server.lan" + sep + "ssh-ed25519" + sep + ed1_b64 + "\n");
        auto keys = read_saved_keys(file(), "server.lan");
        ASSERT_TRUE(keys);
        EXPECT_EQ(classify_host_key(*keys, ed1_->blob), HostKeyStatus::Known);
        const auto r = run_process({"ssh-keygen", "-F", "server.lan", "-f", file().string()});
        EXPECT_EQ(r.exit_code, 0) << r.output;
    }
}

TEST_F(HostKeysFile, KeptLinesWhenSaving) {
    const std::vector<std::string> lines = {
        "# comment",
        "   ",
        "server.lan,10.0.0.5 " + ed1_->text,  // same type: goes whole
        "server.lan " + ec1_->text,           // other type: stays
        "other.lan " + ed1_->text,            // other host: stays
        "server.lan ssh-ed25519 !!!",         // unreadable key: stays
        "server.lan\t" + ed1_->text,          // a tab separates too: goes
        "  # server.lan " + ed1_->text,       // an indented comment: stays
    };
    bool hashed = true;
    const auto kept = kept_known_hosts_lines(lines, "server.lan", "ssh-ed25519", &hashed);
    const std::vector<std::string> want = {"# comment", lines[3], lines[4], lines[5], lines[7]};
    EXPECT_EQ(kept, want);
    EXPECT_TRUE(hashed);  // left as it was: no hashed line was dropped
    hashed = false;
    const std::string hashed_line = hashed_host_name("server.lan") + " " + ed1_->text;
    EXPECT_TRUE(
        kept_known_hosts_lines({hashed_line}, "server.lan", "ssh-ed25519", &hashed).empty());
    EXPECT_TRUE(hashed);
}

TEST_F(HostKeysFile, SavingCreatesFolderAndFile) {
    const auto path = tmp_ / "a" / "b" / "known_hosts";
    ASSERT_TRUE(save_host_key(path, "server.lan", 22, ed1_->blob));
    EXPECT_EQ(read_text(path), "\nserver.lan ssh-ed25519 " + b64(ed1_->blob) + "\n");
    ASSERT_TRUE(save_host_key(path, "server.lan", 2222, ec1_->blob));
    EXPECT_EQ(read_text(path), "server.lan ssh-ed25519 " + b64(ed1_->blob) +
                                   "\n[server.lan]:2222 ecdsa-sha2-nistp256 " + b64(ec1_->blob) +
                                   "\n");
}

TEST_F(HostKeysFile, SavingRewritesLineEndsAndAppendsNewline) {
    write_text(file(), "other.lan " + ed2_->text + "\r\n\r\nthird.lan " + ed2_->text);
    ASSERT_TRUE(save_host_key(file(), "server.lan", 22, ed1_->blob));
    EXPECT_EQ(read_text(file()), "other.lan " + ed2_->text + "\nthird.lan " + ed2_->text +
                                     "\nserver.lan ssh-ed25519 " + b64(ed1_->blob) + "\n");
}

// A known_hosts that links to another file (OpenSSH's own, say) stays linked after a save.
TEST_F(HostKeysFile, SavingThroughALinkKeepsTheLink) {
    const auto target = tmp_ / "elsewhere" / "shared_hosts";
    std::filesystem::create_directories(target.parent_path());
    write_text(target, "other.lan " + ed2_->text + "\n");
    std::filesystem::create_symlink(target, file());
    ASSERT_TRUE(save_host_key(file(), "server.lan", 22, ed1_->blob));
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(read_text(target),
              "other.lan " + ed2_->text + "\nserver.lan ssh-ed25519 " + b64(ed1_->blob) + "\n");
}

// Trusting a changed key replaces the old one, also under a hashed name: the old key must not
// stay known.
TEST_F(HostKeysFile, TrustingAChangedKeyForgetsTheOldOne) {
    for (bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "hashed" : "plain");
        write_text(file(),
                   "[127.0.0.1]:2222 " + ed1_->text + "\n[127.0.0.1]:2222 " + ec1_->text + "\n");
        if (hashed) {
            ASSERT_EQ(run_process({"ssh-keygen", "-H", "-f", file().string()}).exit_code, 0);
        }
        ASSERT_TRUE(save_host_key(file(), "127.0.0.1", 2222, ed2_->blob));
        auto keys = read_saved_keys(file(), "[127.0.0.1]:2222");
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->size(), 2u);
        EXPECT_EQ(classify_host_key(*keys, ed2_->blob), HostKeyStatus::Known);
        EXPECT_EQ(classify_host_key(*keys, ec1_->blob), HostKeyStatus::Known);
        EXPECT_EQ(classify_host_key(*keys, ed1_->blob), HostKeyStatus::Changed);
        // A hashed host stays hashed: the new line names it hashed, and OpenSSH finds it.
        const std::string text = read_text(file());
        EXPECT_EQ(text.find("127.0.0.1") == std::string::npos, hashed) << text;
        const auto found =
            run_process({"ssh-keygen", "-F", "[127.0.0.1]:2222", "-f", file().string()});
        EXPECT_NE(found.output.find(b64(ed2_->blob)), std::string::npos) << found.output;
        EXPECT_EQ(found.output.find(b64(ed1_->blob)), std::string::npos) << found.output;
    }
}

TEST_F(HostKeysFile, ConcurrentSavesLoseNothing) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int j = 0; j < 10; ++j)
                ASSERT_TRUE(
                    save_host_key(file(), "h" + std::to_string(i * 10 + j), 22, ed1_->blob));
        });
    }
    for (auto& t : threads) t.join();
    for (int n = 0; n < 80; ++n) {
        auto keys = read_saved_keys(file(), "h" + std::to_string(n));
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->size(), 1u) << n;
    }
}

// The check itself, with the tab played by a callback.
class HostKeyCheck : public HostKeysFile {
  protected:
    struct Outcome {
        bool accepted = false;
        std::optional<std::string> reason;
        std::vector<std::shared_ptr<HostKeyQuestion>> questions;
        std::vector<ssh_ev::Notice> notices;
        bool asking = false;
    };
    // `answer`: the reply, or none to drop the question unanswered.
    Outcome run(const KeyBlob& key, std::optional<std::uint8_t> answer) {
        asio::io_context io;
        Outcome out;
        SshHandler h;
        h.host = "127.0.0.1";
        h.port = 2222;
        h.on_event = std::make_shared<std::function<void(SshEvent)>>([&](SshEvent e) {
            if (auto* n = std::get_if<ssh_ev::Notice>(&e)) {
                out.notices.push_back(*n);
                return;
            }
            auto q = std::get<ssh_ev::HostKey>(e).question;
            out.questions.push_back(q);
            if (answer) q->reply.send(static_cast<HostKeyAnswer>(*answer));
            q->reply.reset();
        });
        asio::co_spawn(asio::make_strand(io), check_host_key(h, key, file()),
                       [&](std::exception_ptr e, bool ok) {
                           EXPECT_FALSE(e);
                           out.accepted = ok;
                       });
        io.run();
        out.reason = h.refusal->take();
        out.asking = h.asking->load();
        return out;
    }
};

TEST_F(HostKeyCheck, NewKeyAnswers) {
    struct Case {
        std::uint8_t answer;
        bool accepted;
        bool saved;
    };
    // 7 is no answer at all: it must never connect.
    for (const Case c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, false},
                         Case{7, false, false}}) {
        SCOPED_TRACE(int(c.answer));
        std::filesystem::remove(file());
        auto o = run(ed1_->blob, c.answer);
        ASSERT_EQ(o.questions.size(), 1u);
        EXPECT_TRUE(o.asking);
        EXPECT_EQ(o.questions[0]->host_port, "127.0.0.1:2222");
        EXPECT_EQ(o.questions[0]->key_type, "ssh-ed25519");
        EXPECT_EQ(o.questions[0]->fingerprint, ssh_keygen_fingerprint(ed1_->pub));
        EXPECT_FALSE(o.questions[0]->changed);
        EXPECT_EQ(o.accepted, c.accepted);
        EXPECT_EQ(std::filesystem::exists(file()), c.saved);
        if (!c.accepted) {
            EXPECT_EQ(o.reason, "Cancelled: the server's host key was not trusted.");
        }
    }
    // Saved: known from now on, without a question.
    run(ed1_->blob, 0);
    auto again = run(ed1_->blob, std::nullopt);
    EXPECT_TRUE(again.accepted);
    EXPECT_TRUE(again.questions.empty());
    EXPECT_FALSE(again.asking);
}

TEST_F(HostKeyCheck, ChangedKeyRefusedWhenDroppedOrRejected) {
    write_text(file(), "[127.0.0.1]:2222 " + ed1_->text + "\n");
    for (std::optional<std::uint8_t> answer :
         {std::optional<std::uint8_t>{2}, std::optional<std::uint8_t>{}}) {
        auto o = run(ed2_->blob, answer);
        ASSERT_EQ(o.questions.size(), 1u);
        EXPECT_TRUE(o.questions[0]->changed);
        EXPECT_FALSE(o.accepted);
        EXPECT_EQ(o.reason, "Disconnected: the server's host key has changed.");
    }
    set_language(Language::Indonesian);
    auto id = run(ed2_->blob, 2);
    set_language(Language::English);
    EXPECT_EQ(id.reason, "Diputus: host key server berubah.");
}

TEST_F(HostKeyCheck, UnreadableLineIsToldAndSkippedAndAFailedSaveRefuses) {
    write_text(file(), "# saved\n[127.0.0.1]:2222 ssh-ed25519 not-base64\n");
    auto o = run(ed1_->blob, 0);
    EXPECT_TRUE(o.accepted);
    ASSERT_EQ(o.questions.size(), 1u);
    EXPECT_FALSE(o.questions[0]->changed);
    ASSERT_EQ(o.notices.size(), 1u);
    EXPECT_EQ(o.notices[0].text, "known_hosts line 2: the key cannot be read; the line is skipped");
    EXPECT_FALSE(o.notices[0].ok);
    // Trusting the key keeps the unreadable line for the user to mend.
    EXPECT_NE(read_text(file()).find("not-base64"), std::string::npos);

    write_text(file(), "[127.0.0.1]:2222 ssh-ed25519 \xff\n");
    o = run(ed1_->blob, 0);
    EXPECT_FALSE(o.accepted);
    EXPECT_TRUE(o.questions.empty());
    ASSERT_TRUE(o.reason);
    EXPECT_TRUE(o.reason->starts_with("Could not read the saved host keys: " + file().string()))
        << *o.reason;

    // The folder of the file is a file: saving fails, so the trusted key is still refused.
    std::filesystem::remove(file());
    write_text(tmp_ / "blocker", "x");
    const auto saved_file = file();
    std::filesystem::create_directory_symlink(tmp_ / "blocker", tmp_ / "dir");
    asio::io_context io;
    SshHandler h;
    h.host = "127.0.0.1";
    h.port = 2222;
    h.on_event = std::make_shared<std::function<void(SshEvent)>>([](SshEvent e) {
        std::get<ssh_ev::HostKey>(e).question->reply.send(HostKeyAnswer::TrustAndSave);
    });
    bool accepted = true;
    asio::co_spawn(asio::make_strand(io),
                   check_host_key(h, ed1_->blob, tmp_ / "dir" / "known_hosts"),
                   [&](std::exception_ptr, bool ok) { accepted = ok; });
    io.run();
    EXPECT_FALSE(accepted);
    auto reason = h.refusal->take();
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->starts_with("Could not save the host key: ")) << *reason;
}

// Against a real sshd offering one host key kind at a time: the question names the key's type
// and its fingerprint as ssh-keygen prints it, the saved line carries the key type name, and
// OpenSSH's own client accepts that line with strict checking.
TEST(HostKeyTypes, EveryKindIsAskedSavedAndAcceptedByOpenSsh) {
    struct Case {
        const char* algorithm;  // what the server offers
        const char* fixture;    // the fixture's host key file
        const char* type;       // the key type name asked and written
    };
    for (const Case c : {Case{"ssh-ed25519", "ed25519", "ssh-ed25519"},
                         Case{"ecdsa-sha2-nistp256", "ecdsa", "ecdsa-sha2-nistp256"},
                         Case{"rsa-sha2-512", "rsa", "ssh-rsa"}}) {
        SCOPED_TRACE(c.algorithm);
        SshdFixture sshd(SshdOptions{
            .sftp = false, .extra_config = {std::string("HostKeyAlgorithms ") + c.algorithm}});
        if (!sshd.ok()) GTEST_SKIP() << sshd.error();
        const KeyPair key = sshd.make_client_key("ed25519");
        TaskHarness h;
        h.auto_answer = HostKeyAnswer::TrustAndSave;
        h.start(sshd_session(sshd, AuthMethod::Key, key.private_key.string()));
        ASSERT_TRUE(h.wait_shell_ready()) << h.failed().value_or("") << sshd.log();
        ASSERT_EQ(h.questions().size(), 1u);
        EXPECT_EQ(h.questions()[0]->key_type, c.type);
        EXPECT_EQ(h.questions()[0]->fingerprint,
                  ssh_keygen_fingerprint(sshd.host_public_key(c.fixture)));
        const std::string text = sshd.host_key_text(c.fixture);  // "type base64"
        const std::string name = "[127.0.0.1]:" + std::to_string(sshd.port());
        EXPECT_EQ(read_text(h.known_hosts()),
                  "\n" + name + " " + c.type + " " + text.substr(text.find(' ') + 1) + "\n");
        const auto r = run_process({"ssh",
                                    "-F",
                                    "/dev/null",
                                    "-o",
                                    "BatchMode=yes",
                                    "-o",
                                    "StrictHostKeyChecking=yes",
                                    "-o",
                                    "UserKnownHostsFile=" + h.known_hosts().string(),
                                    "-o",
                                    "GlobalKnownHostsFile=/dev/null",
                                    "-o",
                                    std::string("HostKeyAlgorithms=") + c.algorithm,
                                    "-o",
                                    "IdentitiesOnly=yes",
                                    "-i",
                                    key.private_key.string(),
                                    "-p",
                                    std::to_string(sshd.port()),
                                    sshd.user() + "@127.0.0.1",
                                    "true"});
        EXPECT_EQ(r.exit_code, 0) << r.output;
    }
}

}  // namespace
}  // namespace tav::test
