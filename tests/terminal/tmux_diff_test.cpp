// The engine against an independent terminal: the same byte streams go into our parser and
// into a tmux pane of the same size, and the two screens must agree cell by cell (characters,
// colours, bold, italic, underline, inverse) and on the cursor. The streams are recordings of
// vim, less, htop, top, mc and tmux sessions (tests/terminal/streams, made once by
// record.py) and written ones for line drawing, colours, scroll regions, wide and combining
// text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unicode.hpp"
#include "terminal/vt_parser.hpp"

namespace tav {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 24;
constexpr int kCols = 80;

struct Look {
    std::string text = " ";
    CellColor fg;
    CellColor bg;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    // tmux's capture ends each line at its last character: the cells after it show their
    // text (blank) but not their colours.
    bool colours_unknown = false;

    bool operator==(const Look&) const = default;
};

std::string describe(const Look& l) {
    auto colour = [](const CellColor& c) {
        if (c.kind == CellColor::Default) return std::string("default");
        if (c.kind == CellColor::Indexed) return "idx " + std::to_string(c.r);
        return "rgb " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    };
    return "'" + l.text + "' fg " + colour(l.fg) + " bg " + colour(l.bg) + (l.bold ? " bold" : "") +
           (l.italic ? " italic" : "") + (l.underline ? " underline" : "") +
           (l.reverse ? " reverse" : "");
}

using Screen2 = std::vector<std::vector<Look>>;

std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

// A tmux server of our own (private socket, no user configuration) with one pane.
class Tmux {
  public:
    explicit Tmux(const fs::path& dir) : dir_(dir) {
        sock_ = "tav-diff-" + std::to_string(getpid());
        std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g history-limit 100\n";
    }
    ~Tmux() { run(base() + "kill-server 2>/dev/null"); }

    // Shows the file in a fresh pane and returns the pane's screen and cursor.
    bool show(const fs::path& file, Screen2& screen, int& cx, int& cy) {
        run(base() + "kill-server 2>/dev/null");
        run(base() + "-f '" + (dir_ / "tmux.conf").string() + "' new-session -d -x " +
            std::to_string(kCols) + " -y " + std::to_string(kRows) + " \"stty raw -echo; cat '" +
            file.string() + "'; exec sleep 600\"");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run(base() + "display -p '#{pane_current_command}'") != "sleep\n") {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The pane's output is read by the server's event loop: let it settle.
        std::string last;
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            const std::string now = run(base() + "capture-pane -p -e -N");
            if (now == last) break;
            last = now;
        }
        screen = parse(last);
        std::istringstream pos(run(base() + "display -p '#{cursor_x} #{cursor_y}'"));
        pos >> cx >> cy;
        return true;
    }

  private:
    std::string base() const { return "tmux -L " + sock_ + " "; }

    // capture-pane -e output: lines of text with SGR sequences, line drawing as SO/SI.
    static Screen2 parse(const std::string& s) {
        static const char32_t kAcs[32] = {
            0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
            0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
            0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
        };
        Look unknown;
        unknown.colours_unknown = true;
        Screen2 out(kRows, std::vector<Look>(kCols, unknown));
        Look pen;
        bool acs = false;
        int row = 0;
        int col = 0;
        int last = -1;
        std::size_t i = 0;
        while (i < s.size() && row < kRows) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == '\n') {
                ++row;
                col = 0;
                last = -1;
                ++i;
                continue;
            }
            if (b == 0x0E || b == 0x0F) {
                acs = b == 0x0E;
                ++i;
                continue;
            }
            if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
                std::size_t j = i + 2;
                while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
                if (j < s.size() && s[j] == 'm') sgr(s.substr(i + 2, j - i - 2), pen);
                i = j + 1;
                continue;
            }
            std::size_t at = i;
            char32_t cp = next_code_point(s, at);
            i = at;
            if (acs && cp >= 0x5F && cp <= 0x7E) cp = kAcs[cp - 0x5F];
            const int w = wcwidth(wchar_t(cp));
            if (w == 0 && last >= 0) {
                append_utf8(out[std::size_t(row)][std::size_t(last)].text, cp);
                continue;
            }
            if (col >= kCols) continue;
            Look l = pen;
            l.text.clear();
            append_utf8(l.text, cp);
            out[std::size_t(row)][std::size_t(col)] = l;
            last = col;
            col += w == 2 ? 2 : 1;
        }
        return out;
    }

    static void sgr(const std::string& params, Look& pen) {
        std::vector<int> p;
        std::string cur;
        for (char c : params + ";") {
            if (c == ';' || c == ':') {
                p.push_back(cur.empty() ? 0 : std::stoi(cur));
                cur.clear();
            } else {
                cur += c;
            }
        }
        for (std::size_t k = 0; k < p.size(); ++k) {
            const int v = p[k];
            auto ext = [&](CellColor& c) {
                if (k + 2 < p.size() && p[k + 1] == 5) {
                    c = {CellColor::Indexed, std::uint8_t(p[k + 2]), 0, 0};
                    k += 2;
                } else if (k + 4 < p.size() && p[k + 1] == 2) {
                    c = {CellColor::Rgb, std::uint8_t(p[k + 2]), std::uint8_t(p[k + 3]),
                         std::uint8_t(p[k + 4])};
                    k += 4;
                }
            };
            if (v == 0) {
                pen = Look{};
            } else if (v == 1) {
                pen.bold = true;
            } else if (v == 3) {
                pen.italic = true;
            } else if (v == 4) {
                pen.underline = true;
            } else if (v == 7) {
                pen.reverse = true;
            } else if (v == 22) {
                pen.bold = false;
            } else if (v == 23) {
                pen.italic = false;
            } else if (v == 24) {
                pen.underline = false;
            } else if (v == 27) {
                pen.reverse = false;
            } else if (v >= 30 && v <= 37) {
                pen.fg = {CellColor::Indexed, std::uint8_t(v - 30), 0, 0};
            } else if (v == 38) {
                ext(pen.fg);
            } else if (v == 39) {
                pen.fg = {};
            } else if (v >= 40 && v <= 47) {
                pen.bg = {CellColor::Indexed, std::uint8_t(v - 40), 0, 0};
            } else if (v == 48) {
                ext(pen.bg);
            } else if (v == 49) {
                pen.bg = {};
            } else if (v >= 90 && v <= 97) {
                pen.fg = {CellColor::Indexed, std::uint8_t(v - 90 + 8), 0, 0};
            } else if (v >= 100 && v <= 107) {
                pen.bg = {CellColor::Indexed, std::uint8_t(v - 100 + 8), 0, 0};
            }
        }
    }

    fs::path dir_;
    std::string sock_;
};

Screen2 ours(const VtParser& p) {
    Screen2 out(kRows, std::vector<Look>(kCols));
    char32_t chars[kMaxCellChars];
    for (int r = 0; r < kRows; ++r) {
        const Cell* row = p.view_row(std::uint16_t(r));
        for (int c = 0; c < kCols; ++c) {
            const Cell& cell = row[c];
            Look& l = out[std::size_t(r)][std::size_t(c)];
            if (cell.flags & CellWideCont) {
                // tmux shows nothing of its own there; the wide character covers it.
                l = out[std::size_t(r)][std::size_t(c - 1 >= 0 ? c - 1 : 0)];
                l.text = " ";
                continue;
            }
            const int n = p.cell_chars(cell, chars);
            l.text.clear();
            for (int i = 0; i < n; ++i) append_utf8(l.text, chars[i]);
            if (l.text.empty()) l.text = " ";
            l.fg = cell.fg;
            l.bg = cell.bg;
            l.bold = cell.attrs & AttrBold;
            l.italic = cell.attrs & AttrItalic;
            l.underline = (cell.attrs & AttrUnderlineMask) != 0;
            l.reverse = cell.attrs & AttrReverse;
        }
    }
    return out;
}

// Blank cells carry no text colour of their own to see, and the text colour a blank has
// differs between terminals that are otherwise equal.
void normalise(Screen2& s) {
    for (auto& row : s)
        for (auto& l : row)
            if (l.text == " " && !l.underline && !l.reverse) {
                l.fg = {};
                l.bold = false;
                l.italic = false;
            }
}

// Streams written for this test.
std::vector<std::pair<std::string, std::string>> written_streams() {
    std::vector<std::pair<std::string, std::string>> out;
    {
        std::string s =
            "\x1b[H\x1b[2J\x1b(0lqqqqqqqqqqwqqqqqk\r\nx  box     x     x\r\n"
            "tqqqqqqqqqqnqqqqqu\r\nx          x     x\r\nmqqqqqqqqqqvqqqqqj\x1b(B\r\n"
            "\x1b)0\x0e`afgjklmnopqrstuvwxyz{|}~\x0f plain\r\n";
        out.emplace_back("line drawing", s);
    }
    {
        std::string s = "\x1b[H\x1b[2J";
        for (int i = 30; i <= 37; ++i)
            s += "\x1b[" + std::to_string(i) + "m" + "fg" + std::to_string(i) + " ";
        s += "\x1b[0m\r\n";
        for (int i = 40; i <= 47; ++i)
            s += "\x1b[" + std::to_string(i) + "m" + "bg" + std::to_string(i) + " ";
        s += "\x1b[0m\r\n";
        for (int i = 90; i <= 97; ++i)
            s += "\x1b[" + std::to_string(i) + ";" + std::to_string(i + 10) + "mb" +
                 std::to_string(i) + " ";
        s += "\x1b[0m\r\n";
        for (int i = 0; i < 256; i += 9)
            s += "\x1b[38;5;" + std::to_string(i) + "m#\x1b[48;5;" + std::to_string(255 - i) + "m@";
        s += "\x1b[0m\r\n";
        for (int i = 0; i < 256; i += 11) s += "\x1b[38:5:" + std::to_string(i) + "m%";
        s += "\x1b[0m\r\n";
        for (int i = 0; i < 250; i += 10)
            s += "\x1b[38;2;" + std::to_string(i) + ";" + std::to_string(250 - i) +
                 ";7m*\x1b[48;2;1;" + std::to_string(i) + ";9m ";
        s += "\x1b[0m\r\n\x1b[1mbold\x1b[22m \x1b[3mitalic\x1b[23m \x1b[4munder\x1b[24m "
             "\x1b[7mrev\x1b[27m "
             "\x1b[1;4;7;31;42mall\x1b[m after \x1b[1;31mbright\x1b[0m\r\n";
        s += "\x1b[44m\x1b[Kblue line erased\x1b[0m\r\n\x1b[41m  \x1b[3X\x1b[0m end\r\n";
        out.emplace_back("colours", s);
    }
    {
        std::string s = "\x1b[H\x1b[2J";
        for (int i = 1; i <= 24; ++i) s += "row " + std::to_string(i) + (i < 24 ? "\r\n" : "");
        s += "\x1b[5;15r\x1b[15;1H\r\nnew A\r\nnew B\x1b[5;1H\x1bMtop "
             "in\x1b[8;1H\x1b[2L\x1b[12;1H\x1b[3M"
             "\x1b[2S\x1b[1T\x1b[r\x1b[24;1H\r\nafter "
             "reset\x1b[2;20r\x1b[?6h\x1b[1;1Horigin\x1b[30;5Hlow\x1b[?6l\x1b[r";
        out.emplace_back("scroll regions", s);
    }
    {
        std::string s = "\x1b[H\x1b[2J";
        s += "wide: \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 \xef\xbc\xa1\xef\xbc\xa2 kana "
             "\xe3\x81\x8b\xe3\x81\xaa\r\n";
        s += std::string(79, '.') + "\xe4\xb8\xad after\r\n";
        s += "comb: e\xcc\x81 a\xcc\x80\xcc\xa3 n\xcc\x83 \xe4\xb8\xad\xcc\x81 x\xe2\x83\x9d\r\n";
        s += "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\x1b[4;2Hx\x1b[4;5Hy\r\n";
        s += "\xe4\xb8\xad\xe6\x96\x87"
             "abc\x1b[5;5H\x1b[P\x1b[5;1H\x1b[@\r\n";
        s += "caf\xc3\xa9 na\xc3\xafve \xce\xb1\xce\xb2\xce\xb3 \xd0\xb6\xd0\xb8\xd0\xb2\r\n";
        out.emplace_back("wide and combining", s);
    }
    {
        std::string s = "\x1b[H\x1b[2J";
        s += "a\tb\tc\td\r\n" + std::string(100, 'w') + "\r\n";
        s += "\x1b[?7l" + std::string(100, 'n') + "X\x1b[?7h\r\n";
        s += "abcdefghij\x1b[5D\x1b[1K\r\nabcdefghij\x1b[5D\x1b[K\r\n0123456789\x1b[3D\x1b[2@\x1b["
             "1P\r\n";
        s += "\x1b[4hins\x1b[1Gmode\x1b[4l\r\nsave\x1b"
             "7\x1b[20;30Hfar\x1b"
             "8 back\r\n";
        s += "\x1b[?1049hALT\x1b[10;10Hinside\x1b[?1049l primary again\r\n";
        s += "rep:x\x1b[10b\r\n\x1b[3;70H\x1b[Jcleared below\x1b[2;5H\x1b[1J";
        out.emplace_back("editing", s);
    }
    return out;
}

class TmuxDiff : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    void SetUp() override {
        if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        char tmpl[] = "/tmp/tav-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Cells where tmux differs from xterm; the engine follows xterm there.
    struct Known {
        const char* stream;
        int row;
        int col;
        const char* why;
    };
    static constexpr Known kKnown[] = {
        // A line filled to the last column, then EL: xterm's cursor stands on the last column
        // (its wrap is only pending), so EL erases that cell; tmux puts the cursor past the
        // edge and erases nothing.
        {"top.bin", 6, 79, "erase in line with a wrap pending"},
    };
    static const Known* known(const std::string& name, int r, int c) {
        for (const Known& k : kKnown)
            if (name == k.stream && r == k.row && c == k.col) return &k;
        return nullptr;
    }

    void compare(const std::string& name, const std::string& bytes) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / "stream.bin";
        std::ofstream(file, std::ios::binary) << bytes;
        Tmux tmux(dir_);
        Screen2 theirs;
        int cx = -1;
        int cy = -1;
        ASSERT_TRUE(tmux.show(file, theirs, cx, cy)) << "tmux did not show the stream";

        VtParser p(kRows, kCols, 100);
        p.process({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        Screen2 mine = ours(p);
        normalise(mine);
        normalise(theirs);
        int differences = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const Look& a = mine[std::size_t(r)][std::size_t(c)];
                const Look& b = theirs[std::size_t(r)][std::size_t(c)];
                if (a == b) continue;
                if (b.colours_unknown && a.text == " ") continue;
                if (const Known* k = known(name, r, c)) {
                    // What xterm shows: an erased cell.
                    EXPECT_EQ(a, Look{}) << k->why;
                    continue;
                }
                if (++differences <= 10)
                    ADD_FAILURE() << "row " << r << " col " << c << ": ours " << describe(a)
                                  << ", tmux " << describe(b);
            }
        EXPECT_EQ(differences, 0);
        EXPECT_EQ(p.cursor().row, cy) << "cursor ours " << p.cursor().row << "," << p.cursor().col
                                      << " tmux " << cy << "," << cx;
        // tmux reports a pending wrap as a cursor one past the last column.
        EXPECT_EQ(p.cursor().col, std::min(cx, kCols - 1));
    }

    fs::path dir_;
};

TEST_F(TmuxDiff, RecordedSessionsLookTheSame) {
    const fs::path streams = fs::path(TAVORINE_SOURCE_DIR) / "tests/terminal/streams";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(streams))
        if (e.path().extension() == ".bin") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 6u);
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        compare(f.filename().string(), ss.str());
    }
}

TEST_F(TmuxDiff, WrittenStreamsLookTheSame) {
    for (const auto& [name, bytes] : written_streams()) compare(name, bytes);
}

}  // namespace
}  // namespace tav
