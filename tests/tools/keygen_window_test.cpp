// The key generator window in headless frames: generating on the worker, copying, and saving
// the pair where OpenSSH's own tools read it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_mode.hpp"
#include "platform/dialogs.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"
#include "tool_frames.hpp"
#include "tools/keygen_window.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

std::string first_line(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

// The key's type and base64, without its comment.
std::string key_material(const std::string& line) {
    const auto second_space = line.find(' ', line.find(' ') + 1);
    return line.substr(0, second_space);
}

class KeygenFrames : public ToolFrames {
  protected:
    KeygenFrames() {
        fs::create_directories(home);
        state.emplace();
        state->comment = "  me@lab  ";
    }
    void draw() override { keygen_tool(state, gui); }

    // Generate, then frames until the worker's key is shown.
    void generate() {
        click("keygen.generate");
        ASSERT_TRUE(frames_until([&] { return state->result.has_value(); }));
    }
    // Answers the save dialog with `answer` (none: cancelled) and records what it was asked.
    ScopedDialogProvider dialog{[this](const DialogRequest& r) {
        asked.push_back(r);
        return answer ? std::vector<fs::path>{*answer} : std::vector<fs::path>{};
    }};

    TempDir dir;
    fs::path home = dir / "home";
    ScopedEnv home_env{"HOME", home.c_str()};
    GuiHandle gui;
    std::optional<KeygenState> state;
    std::vector<DialogRequest> asked;
    std::optional<fs::path> answer;
};

TEST_F(KeygenFrames, AnEd25519KeyWithAPassphraseIsSavedWhereOpenSshReadsIt) {
    state->passphrase = state->repeat = "correct horse";
    step();
    generate();
    EXPECT_FALSE(state->slot);
    const GeneratedKey key = *state->result;
    EXPECT_EQ(key.key_type, KeyType::Ed25519);
    EXPECT_TRUE(key.public_key.starts_with("ssh-ed25519 "));
    EXPECT_TRUE(key.public_key.ends_with(" me@lab")) << key.public_key;  // trimmed
    EXPECT_TRUE(drawn("keygen.public_key"));
    EXPECT_TRUE(drawn("keygen.fingerprint"));
    EXPECT_EQ(fingerprint_line(key.fingerprint), "SHA256 " + key.fingerprint.substr(7));
    EXPECT_EQ(fingerprint_line(key.fingerprint).size(), 7u + 43u);

    answer = home / ".ssh" / "id_work";
    click("keygen.save");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::SaveFile);
    EXPECT_EQ(asked[0].proposed_name, "id_ed25519");
    EXPECT_EQ(asked[0].start_folder, home / ".ssh");
    EXPECT_FALSE(asked[0].confirm_replace);  // our own question covers both files
    EXPECT_EQ(file_mode(home / ".ssh"), 0700u);
    EXPECT_EQ(file_mode(*answer), 0600u);
    EXPECT_EQ(read_text(*answer), key.private_key);
    EXPECT_EQ(read_text(home / ".ssh" / "id_work.pub"), key.public_key + "\n");
    ASSERT_TRUE(state->message);
    EXPECT_TRUE(state->message->ok);
    EXPECT_EQ(state->message->text,
              "Saved " + answer->string() + " and " + answer->string() + ".pub.");

    auto pub = run_process({"ssh-keygen", "-y", "-P", "correct horse", "-f", answer->string()});
    ASSERT_EQ(pub.exit_code, 0) << pub.output;
    EXPECT_EQ(key_material(first_line(pub.output)), key_material(key.public_key));
    auto wrong = run_process({"ssh-keygen", "-y", "-P", "correct", "-f", answer->string()});
    EXPECT_NE(wrong.exit_code, 0);
    auto fp = run_process({"ssh-keygen", "-l", "-E", "sha256", "-f", answer->string() + ".pub"});
    ASSERT_EQ(fp.exit_code, 0) << fp.output;
    EXPECT_NE(fp.output.find(key.fingerprint), std::string::npos) << fp.output;
}

TEST_F(KeygenFrames, AnExistingSshFolderKeepsItsModeAndNoHomeMeansNoStartFolder) {
    fs::create_directories(home / ".ssh");
    ::chmod((home / ".ssh").c_str(), 0750);
    EXPECT_EQ(key_save_folder(), home / ".ssh");
    EXPECT_EQ(file_mode(home / ".ssh"), 0750u);
    {
        ScopedEnv empty("HOME", "");
        EXPECT_FALSE(key_save_folder());
    }
    {
        ScopedEnv unset("HOME", nullptr);
        EXPECT_FALSE(key_save_folder());
    }
}

TEST_F(KeygenFrames, ReplacingAnExistingPairAsksFirstAndNoKeepsTheOldFiles) {
    step();
    generate();
    const fs::path key_file = dir / "id_old";
    const fs::path pub_file = dir / "id_old.pub";
    const struct {
        bool private_there;
        bool public_there;
    } cases[] = {{true, true}, {false, true}, {true, false}};
    answer = key_file;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.private_there) + std::to_string(c.public_there));
        fs::remove(key_file);
        fs::remove(pub_file);
        if (c.private_there) write_text(key_file, "old key\n");
        if (c.public_there) write_text(pub_file, "old pub\n");
        state->message.reset();
        click("keygen.save");
        ASSERT_EQ(state->replace_question, key_file);
        EXPECT_TRUE(drawn("keygen.replace.yes"));
        click("keygen.replace.no");
        EXPECT_FALSE(state->replace_question);
        EXPECT_FALSE(drawn("keygen.replace.yes"));
        EXPECT_FALSE(state->message);
        EXPECT_EQ(fs::exists(key_file), c.private_there);
        EXPECT_EQ(fs::exists(pub_file), c.public_there);
        if (c.private_there) {
            EXPECT_EQ(read_text(key_file), "old key\n");
        }
        if (c.public_there) {
            EXPECT_EQ(read_text(pub_file), "old pub\n");
        }
    }
    // Yes replaces both; the old private key file's wider mode is narrowed.
    write_text(key_file, "old key\n");
    ::chmod(key_file.c_str(), 0644);
    click("keygen.save");
    ASSERT_TRUE(state->replace_question);
    click("keygen.replace.yes");
    EXPECT_FALSE(state->replace_question);
    EXPECT_EQ(read_text(key_file), state->result->private_key);
    EXPECT_EQ(read_text(pub_file), state->result->public_key + "\n");
    EXPECT_EQ(file_mode(key_file), 0600u);
    ASSERT_TRUE(state->message);
    EXPECT_TRUE(state->message->ok);
    EXPECT_EQ(replace_question_text(key_file),
              key_file.string() + " or " + pub_file.string() + " already exists. Replace both?");
    // The dialog's own question was off every time.
    for (const auto& r : asked) EXPECT_FALSE(r.confirm_replace);
}

TEST_F(KeygenFrames, DifferingPassphrasesDisableGenerate) {
    state->passphrase = "secret";
    step();
    EXPECT_TRUE(drawn("keygen.mismatch"));
    click("keygen.generate");
    EXPECT_FALSE(state->slot);
    EXPECT_FALSE(state->result);
    state->passphrase.clear();  // two empty fields are equal
    step();
    EXPECT_FALSE(drawn("keygen.mismatch"));
    click("keygen.generate");
    EXPECT_TRUE(state->slot || state->result);
    ASSERT_TRUE(frames_until([&] { return state->result.has_value(); }));
    EXPECT_TRUE(state->result->private_key.find("b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ") !=
                std::string::npos);  // "openssh-key-v1", cipher and derivation "none"
}

TEST_F(KeygenFrames, CopyPutsTheLineOnTheClipboardAndCancellingSaveKeepsTheMessage) {
    step();
    generate();
    ImGui::SetClipboardText("");
    click("keygen.copy");
    EXPECT_STREQ(ImGui::GetClipboardText(), state->result->public_key.c_str());
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->text, "Public key copied.");
    answer.reset();
    click("keygen.save");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(state->message->text, "Public key copied.");
    EXPECT_FALSE(state->replace_question);
}

// A pair that cannot be written is reported in red with the system's words; a private key
// written before the public file failed stays, and nothing is written past a failed private file.
TEST_F(KeygenFrames, ASaveThatFailsSaysWhyAndKeepsWhatWasWritten) {
    step();
    generate();
    fs::create_directory(dir / "blocked.pub");  // a folder where the public file would go
    const struct {
        fs::path chosen;
        const char* reason;
        bool private_written;
    } cases[] = {
        {dir / "missing" / "id", "No such file or directory", false},
        {dir / "blocked", "Is a directory", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        answer = c.chosen;
        state->message = ToolMessage{"Public key copied.", true};
        step();  // the message line moves the buttons below it
        click("keygen.save");
        // Something stands where the public file goes: our question comes first.
        ASSERT_EQ(state->replace_question.has_value(), c.private_written);
        if (state->replace_question) click("keygen.replace.yes");
        ASSERT_TRUE(state->message);
        EXPECT_FALSE(state->message->ok);
        EXPECT_EQ(state->message->text, std::string("Could not save: ") + c.reason);
        EXPECT_EQ(fs::exists(c.chosen), c.private_written);
        if (c.private_written) {
            EXPECT_EQ(read_text(c.chosen), state->result->private_key);
            EXPECT_EQ(file_mode(c.chosen), 0600u);
        } else {
            EXPECT_FALSE(fs::exists(public_key_path(c.chosen)));
        }
    }
}

TEST_F(KeygenFrames, AnRsaKeyIsMadeOnTheWorkerAndSaveProposesItsOwnName) {
    state->key_type = KeyType::Rsa4096;
    state->message = ToolMessage{"earlier", true};
    step();
    click("keygen.generate");
    ASSERT_TRUE(state->slot);
    auto slot = *state->slot;
    if (!state->result) {  // still running: the spinner shows and Generate starts nothing
        EXPECT_TRUE(drawn("keygen.spinner"));
        EXPECT_EQ(state->message->text, "earlier");  // kept until the outcome
        click("keygen.generate");
        if (state->slot) {
            EXPECT_EQ(*state->slot, slot);
        }
    }
    ASSERT_TRUE(frames_until([&] { return state->result.has_value(); }, std::chrono::minutes(2)));
    EXPECT_FALSE(state->message);
    EXPECT_EQ(state->result->key_type, KeyType::Rsa4096);
    EXPECT_TRUE(state->result->public_key.starts_with("ssh-rsa "));
    state->key_type = KeyType::Ed25519;  // the radio does not change the shown key's name
    answer.reset();
    click("keygen.save");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].proposed_name, "id_rsa");
}

TEST_F(KeygenFrames, ClosingDropsTheStateWithTheShownKey) {
    step();
    click("keygen.generate");
    ImGuiWindow* w = ImGui::FindWindowByName("###tool7");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->SizeFull.x, 600.0f);
    EXPECT_EQ(w->SizeFull.y, 420.0f);
    click_close(w);
    EXPECT_FALSE(state);
}

}  // namespace
}  // namespace tav::test
