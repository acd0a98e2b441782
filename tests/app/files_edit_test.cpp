// Editing remote files from the Files panel: the editor setting in settings.json, starting an
// edit (the size limit, reusing a row, the private copy folder and its safe name), and the
// editor programs started from $VISUAL and PATH with stand-in programs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/files_edit.hpp"
#include "base/text.hpp"
#include "platform/dirs.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

void write_text_in(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    write_text(path, text);
}

// A temporary home: the configuration folder, the private temporary folder and PATH all lie
// in it, so the programs the panel may start are the stand-ins a test puts into bin/.
class FilesEdit : public ::testing::Test {
  protected:
    FilesEdit() {
        fs::create_directories(bin());
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
    }
    ~FilesEdit() override { set_language(Language::English); }

    fs::path bin() const { return dir / "bin"; }
    fs::path settings() const { return dir / "config" / "Tavorine" / "settings.json"; }
    fs::path edit_root() const { return dir / "run" / "Tavorine" / "edit"; }

    // A program in bin/ that writes its own name and then its arguments, one per line, to
    // <bin>/<name>.args (renamed into place, so a reader never sees half of it).
    fs::path recorder(const std::string& name) {
        const fs::path p = bin() / name;
        write_text(
            p,
            "#!/bin/sh\n{ /usr/bin/basename \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
            "done; }"
            " > \"$0.args.tmp\"\n/bin/mv \"$0.args.tmp\" \"$0.args\"\n");
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // What the recorder `name` was started with; none when it did not run within 5 s.
    std::optional<std::string> recorded(const std::string& name) {
        const fs::path args = bin() / (name + ".args");
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(args)) {
                std::string text = read_text(args);
                fs::remove(args);
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    static RemoteEntry file(std::string path, std::uint64_t size = 10) {
        RemoteEntry e;
        e.path = std::move(path);
        e.name = e.path.substr(e.path.rfind('/') + 1);
        e.size = size;
        return e;
    }
    static SftpPanel ready_panel() {
        SftpPanel p;
        p.status = sftp_status::Ready{};
        p.path = "/srv";
        return p;
    }

    TempDir dir;
    ScopedEnv home{"HOME", dir.path().c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").c_str()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir.path() / "run").c_str()};
    ScopedEnv path{"PATH", bin().c_str()};
    ScopedEnv visual{"VISUAL", nullptr};
};

// ---------------------------------------------------------------------------------------------
// The editor setting

TEST_F(FilesEdit, ADoubleClickOpensTheTextEditorWhenTheSettingSaysSoOrVsCodeIsMissing) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        bool vscode_installed;
        bool text_editor;
    };
    const Case cases[] = {
        {"no file, VS Code installed", std::nullopt, true, false},
        {"no file, no VS Code", std::nullopt, false, true},
        {"plain", R"({"editor": "plain"})", true, true},
        {"vscode", R"({"editor": "vscode", "language": "id"})", true, false},
        {"vscode but not installed", R"({"editor": "vscode"})", false, true},
        {"another value", R"({"editor": "emacs"})", true, false},
        {"not a text", R"({"editor": ["plain"]})", true, false},
        {"an array", R"(["plain"])", true, false},
        {"broken", R"({"editor": "plain")", true, false},
        {"not UTF-8", "{\"editor\": \"plain\xff\"}", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "config");
        fs::remove(bin() / "code");
        if (c.file) write_text_in(settings(), *c.file);
        if (c.vscode_installed) recorder("code");
        EXPECT_EQ(preferred_editor(), c.text_editor);
    }
}

TEST_F(FilesEdit, RememberingTheEditorKeepsTheOtherKeysAndReplacesWhatIsNoObject) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        const char* value;
        nlohmann::json after;
    };
    const Case cases[] = {
        {"no file yet", std::nullopt, "plain", {{"editor", "plain"}}},
        {"other keys",
         R"({"language": "id", "zoom": 3, "editor": "plain"})",
         "vscode",
         {{"editor", "vscode"}, {"language", "id"}, {"zoom", 3}}},
        {"an array", R"(["x", 1])", "vscode", {{"editor", "vscode"}}},
        {"broken", R"({"language": )", "plain", {{"editor", "plain"}}},
        {"a number", "42", "plain", {{"editor", "plain"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "config");
        if (c.before) write_text_in(settings(), *c.before);
        recorder("code");  // VS Code is installed: only the setting decides
        remember_editor(c.value);
        const std::string text = read_text(settings());
        EXPECT_EQ(nlohmann::json::parse(text), c.after) << text;
        EXPECT_NE(text.find("\n  \""), std::string::npos) << "two-space indentation: " << text;
        EXPECT_EQ(preferred_editor(), std::string(c.value) == "plain");
    }
}

TEST_F(FilesEdit, RememberingWithoutAConfigurationFolderDoesNothing) {
    ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    remember_editor("plain");  // nowhere to write: silently nothing
    EXPECT_FALSE(fs::exists(settings()));
    // An unwritable folder is ignored as well.
    ScopedEnv ro_config("XDG_CONFIG_HOME", "/proc/tavorine-no-such-folder");
    remember_editor("plain");
}

// ---------------------------------------------------------------------------------------------
// Starting an edit

TEST_F(FilesEdit, FilesUpTo20MiBOpenForEditingBiggerOnesAreRefused) {
    struct Case {
        std::uint64_t size;
        Language lang;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {0, Language::English, std::nullopt},
        {20971520, Language::English, std::nullopt},
        {20971521, Language::English,
         "big.log is 20.0 MB — too large to edit here. Download it instead."},
        {3ull << 30, Language::Indonesian,
         "big.log berukuran 3.0 GB — terlalu besar untuk disunting di sini. Unduh saja."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        set_language(c.lang);
        SftpPanel p = ready_panel();
        p.notice = "Deleted x";
        open_for_edit(p, file("/srv/big.log", c.size), true);
        EXPECT_EQ(p.error, c.error);
        if (c.error) {
            EXPECT_TRUE(p.edits.empty());
            EXPECT_TRUE(p.requests.empty());
            EXPECT_EQ(p.next_id, 0u);
            EXPECT_EQ(p.notice, "Deleted x");
            continue;
        }
        ASSERT_EQ(p.edits.size(), 1u);
        const EditEntry& e = p.edits[0];
        EXPECT_TRUE(std::holds_alternative<edit_status::Downloading>(e.status));
        EXPECT_EQ(e.name, "big.log");
        EXPECT_EQ(e.remote, "/srv/big.log");
        EXPECT_EQ(e.id, 1u);
        EXPECT_TRUE(e.use_notepad);
        EXPECT_FALSE(p.notice);
        // The copy lies alone in a new 0700 folder named by a v4 UUID under edit/.
        EXPECT_EQ(e.local.filename(), "big.log");
        EXPECT_EQ(e.local.parent_path().parent_path(), edit_root());
        EXPECT_EQ(e.local.parent_path().filename().string().size(), 36u);
        EXPECT_EQ(e.local.parent_path().filename().string()[14], '4');
        struct stat st {};
        ASSERT_EQ(::lstat(e.local.parent_path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_FALSE(fs::exists(e.local));  // the worker downloads it
        ASSERT_EQ(p.requests.size(), 1u);
        const auto* req = std::get_if<sftp_req::Edit>(&p.requests[0]);
        ASSERT_NE(req, nullptr);
        EXPECT_EQ(req->id, 1u);
        EXPECT_EQ(req->remote, "/srv/big.log");
        EXPECT_EQ(req->local, e.local.string());
    }
}

TEST_F(FilesEdit, AnUnfinishedRowIsReusedAStoppedOneNever) {
    // The text editor here cannot start, so every start shows in the error line.
    ScopedEnv broken_editor("VISUAL", "/nonexistent/editor");
    const std::string start_failed =
        "starting the text editor: /nonexistent/editor: No such file or directory";
    SftpPanel p = ready_panel();
    open_for_edit(p, file("/srv/app.conf"), false);
    ASSERT_EQ(p.edits.size(), 1u);
    p.requests.clear();
    const fs::path first_copy = p.edits[0].local;

    // Still downloading: only the editor to start changes.
    open_for_edit(p, file("/srv/app.conf"), true);
    EXPECT_EQ(p.edits.size(), 1u);
    EXPECT_TRUE(p.edits[0].use_notepad);
    EXPECT_TRUE(std::holds_alternative<edit_status::Downloading>(p.edits[0].status));
    EXPECT_TRUE(p.requests.empty());
    EXPECT_FALSE(p.error);

    // Open, saved or failed to save: the editor starts again on the same copy.
    for (const EditStatus& status :
         {EditStatus{edit_status::Open{}}, EditStatus{edit_status::Uploaded{"10:00:00"}},
          EditStatus{edit_status::UploadFailed{"disk full"}}}) {
        p.edits[0].status = status;
        p.error.reset();
        open_for_edit(p, file("/srv/app.conf"), true);
        EXPECT_EQ(p.edits.size(), 1u);
        EXPECT_EQ(p.error, start_failed);
        EXPECT_TRUE(p.requests.empty());
        EXPECT_EQ(p.edits[0].status.index(), status.index());
    }

    // Stopped: a new row with a new id, a new folder and a new request.
    p.edits[0].status = edit_status::Stopped{"stopped — later saves are not uploaded"};
    p.error.reset();
    open_for_edit(p, file("/srv/app.conf"), false);
    ASSERT_EQ(p.edits.size(), 2u);
    EXPECT_EQ(p.edits[1].id, 2u);
    EXPECT_NE(p.edits[1].local.parent_path(), first_copy.parent_path());
    EXPECT_EQ(p.edits[1].local.filename(), "app.conf");
    ASSERT_EQ(p.requests.size(), 1u);
    EXPECT_EQ(std::get<sftp_req::Edit>(p.requests[0]).id, 2u);
    EXPECT_FALSE(p.error);

    // Another file of the same name elsewhere gets a folder of its own.
    open_for_edit(p, file("/etc/app.conf"), false);
    ASSERT_EQ(p.edits.size(), 3u);
    EXPECT_EQ(p.edits[2].id, 3u);
    EXPECT_NE(p.edits[2].local.parent_path(), p.edits[1].local.parent_path());
}

TEST_F(FilesEdit, ARemoteNameNeverPutsTheCopyOutsideItsFolder) {
    const char* const names[] = {
        "..",           ".",   "",          "../../../.bashrc", "a/../../b", "/etc/passwd",
        "C:\\x\\y.ini", "a:b", "..\\..\\x", "tab\there",        "nl\nx",     "\x01\x7f",
        "ok.txt",
    };
    SftpPanel p = ready_panel();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        RemoteEntry e = file("/srv/x" + std::to_string(p.edits.size()));
        e.name = name;
        const std::size_t before = p.edits.size();
        open_for_edit(p, e, true);
        ASSERT_EQ(p.edits.size(), before + 1) << p.error.value_or("");
        const fs::path local = p.edits.back().local;
        EXPECT_EQ(local.parent_path().parent_path(), edit_root());
        const std::string leaf = local.filename().string();
        EXPECT_FALSE(leaf.empty() || leaf == "." || leaf == "..");
        EXPECT_EQ(leaf.find('/'), std::string::npos);
        for (char c : leaf) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u >= 0x20 && u != 0x7f) << int(u);
        }
        EXPECT_TRUE(check_inside(edit_root(), local).has_value());
        EXPECT_EQ(local.lexically_normal(), local);
        EXPECT_EQ(p.edits.back().name, name);  // the row still shows the server's name
    }
    EXPECT_EQ(p.edits.back().local.filename(), "ok.txt");
}

TEST_F(FilesEdit, AFolderThatCannotBeMadeShowsWhyAndAddsNoRow) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& edit_root);
        bool names_edit;  // the message names the edit folder, else the one above it
        const char* says;
    };
    const Case cases[] = {
        {"edit is a file",
         [](const fs::path& root) {
             fs::create_directories(root.parent_path());
             write_text(root, "");
         },
         true, " is not a folder"},
        {"edit is a link",
         [](const fs::path& root) {
             fs::create_directories(root.parent_path());
             fs::create_directory_symlink("/tmp", root);
         },
         true, " is a link"},
        {"the runtime folder is gone",
         [](const fs::path& root) { fs::remove_all(root.parent_path().parent_path()); }, false,
         ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(dir / "run");
        fs::remove_all(dir / "run" / "Tavorine");
        c.spoil(edit_root());
        SftpPanel p = ready_panel();
        open_for_edit(p, file("/srv/a.txt"), true);
        ASSERT_TRUE(p.error);
        const fs::path named = c.names_edit ? edit_root() : edit_root().parent_path();
        EXPECT_NE(p.error->find(named.string() + c.says), std::string::npos) << *p.error;
        EXPECT_TRUE(p.edits.empty());
        EXPECT_TRUE(p.requests.empty());
        EXPECT_EQ(p.next_id, 0u);
    }
}

TEST_F(FilesEdit, AStoppedRowStaysStoppedWhateverTheWatcherStillReports) {
    // A start of the editor would show in the error line.
    ScopedEnv broken_editor("VISUAL", "/nonexistent/editor");
    const std::string stopped = "stopped — later saves are not uploaded";
    struct Case {
        const char* what;
        SftpEvent event;
    };
    const Case cases[] = {
        {"the copy arrives", sftp_ev::EditOpened{1}},
        {"a save is uploaded", sftp_ev::EditUploaded{1, std::nullopt}},
        {"a save fails", sftp_ev::EditUploaded{1, "Write failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SftpPanel p = ready_panel();
        open_for_edit(p, file("/srv/a.txt"), true);
        p.edits[0].status = edit_status::Stopped{stopped};
        p.requests.clear();
        apply_sftp_event(p, c.event);
        EXPECT_EQ(std::get<edit_status::Stopped>(p.edits[0].status).reason, stopped);
        EXPECT_FALSE(p.error);
    }
    // The same events on a row that runs do change it.
    SftpPanel p = ready_panel();
    open_for_edit(p, file("/srv/a.txt"), true);
    apply_sftp_event(p, sftp_ev::EditOpened{1});
    EXPECT_TRUE(std::holds_alternative<edit_status::Open>(p.edits[0].status));
    EXPECT_TRUE(p.error);
    apply_sftp_event(p, sftp_ev::EditUploaded{1, std::nullopt});
    EXPECT_TRUE(std::holds_alternative<edit_status::Uploaded>(p.edits[0].status));
}

// ---------------------------------------------------------------------------------------------
// The editor programs

TEST_F(FilesEdit, TheTextEditorComesFromVisualWithoutAShellAndTerminalEditorsGetATerminal) {
    const std::string copy = "/tmp/e 1/$(id) `x`;'q\".txt";
    struct Case {
        const char* what;
        std::optional<std::string> visual;
        const char* program;  // the recorder that must run
        std::string args;     // what it gets after its own name
    };
    const Case cases[] = {
        {"words split at blanks", "  myedit   --wait  -n ", "myedit", "--wait\n-n\n" + copy},
        {"a path to the program", "BIN/myedit", "myedit", copy},
        {"vim", "vim -p", "x-terminal-emulator", "-e\nvim\n-p\n" + copy},
        {"a path to nano", "/usr/bin/nano", "x-terminal-emulator", "-e\n/usr/bin/nano\n" + copy},
        {"nvim", "nvim", "x-terminal-emulator", "-e\nnvim\n" + copy},
        {"mcedit", "mcedit", "x-terminal-emulator", "-e\nmcedit\n" + copy},
        {"emacs in a terminal", "emacs -nw", "x-terminal-emulator", "-e\nemacs\n-nw\n" + copy},
        {"emacs in its window", "emacs", "emacs", copy},
        {"a shell line is just words", "myedit $(touch BIN/pwned);", "myedit",
         "$(touch\nBIN/pwned);\n" + copy},
        {"no VISUAL: gedit", std::nullopt, "gedit", copy},
        {"blank VISUAL: gedit", " ", "gedit", copy},
    };
    for (const char* name : {"myedit", "x-terminal-emulator", "emacs", "gedit"}) recorder(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> v = c.visual;
        if (v) {
            for (auto at = v->find("BIN"); at != std::string::npos; at = v->find("BIN"))
                v->replace(at, 3, bin().string());
        }
        ScopedEnv env("VISUAL", v ? v->c_str() : nullptr);
        ASSERT_TRUE(open_in_editor(true, copy).has_value());
        std::string expected = c.args;
        for (auto at = expected.find("BIN"); at != std::string::npos; at = expected.find("BIN"))
            expected.replace(at, 3, bin().string());
        EXPECT_EQ(recorded(c.program), std::string(c.program) + "\n" + expected + "\n");
    }
    EXPECT_FALSE(fs::exists(bin() / "pwned"));
}

TEST_F(FilesEdit, WithoutVisualMousepadThenTheDesktopHandlerOpenTheCopy) {
    recorder("mousepad");
    recorder("xdg-open");
    ASSERT_TRUE(open_in_editor(true, "/tmp/a.txt").has_value());
    EXPECT_EQ(recorded("mousepad"), "mousepad\n/tmp/a.txt\n");
    fs::remove(bin() / "mousepad");
    ASSERT_TRUE(open_in_editor(true, "/tmp/a.txt").has_value());
    EXPECT_EQ(recorded("xdg-open"), "xdg-open\n/tmp/a.txt\n");

    // VS Code is "code" on PATH; without it the start fails with its own text.
    set_language(Language::Indonesian);
    auto missing = open_in_editor(false, "/tmp/a.txt");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().full(), "VS Code tidak ditemukan di komputer ini");
    recorder("code");
    EXPECT_EQ(find_vscode(), bin() / "code");
    ASSERT_TRUE(open_in_editor(false, "/tmp/a.txt").has_value());
    EXPECT_EQ(recorded("code"), "code\n/tmp/a.txt\n");
    // A "code" that is no program does not count.
    fs::permissions(bin() / "code", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(find_vscode());
}

}  // namespace
}  // namespace tav::test
