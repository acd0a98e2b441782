#include "terminal/vt_parser.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <vector>

namespace tav {

namespace {

constexpr int kMaxParams = 32;
constexpr std::int32_t kMaxParamValue = 65535;
constexpr std::size_t kMaxStringBytes = 64 << 10;

int width_of(char32_t cp) {
    if (cp == 0xAD) return 1;  // the soft hyphen shows, as in xterm
    const auto gc = u_charType(UChar32(cp));
    if (gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_FORMAT_CHAR) return 0;
    const auto eaw = u_getIntPropertyValue(UChar32(cp), UCHAR_EAST_ASIAN_WIDTH);
    if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
    return 1;
}

// The widths of the Basic Multilingual Plane, looked up once.
const std::array<std::uint8_t, 0x10000>& bmp_widths() {
    static const auto table = [] {
        std::array<std::uint8_t, 0x10000> t{};
        for (char32_t cp = 0; cp < 0x10000; ++cp) t[cp] = std::uint8_t(width_of(cp));
        return t;
    }();
    return table;
}

// DEC Special Graphics for 0x5F..0x7E: the line-drawing set.
constexpr char32_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    SosPmApcString,
};

struct Pen {
    CellColor fg;
    CellColor bg;
    std::uint8_t attrs = 0;
    std::uint8_t flags = 0;  // CellAttrFlags only
};

struct SavedCursor {
    bool valid = false;
    int row = 0;
    int col = 0;
    bool pending = false;
    bool origin = false;
    Pen pen;
    std::array<char, 4> g{'B', 'B', 'B', 'B'};
    int gl = 0;
};

void append_number(std::string& out, int v) {
    out += std::to_string(v);
}

}  // namespace

int char_width(char32_t cp) {
    if (cp < 0x300) return 1;
    if (cp < 0x10000) return bmp_widths()[cp];
    if (cp > 0x10FFFF) return 1;
    return width_of(cp);
}

struct VtParser::Impl {
    Impl(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback)
        : primary(rows, cols, scrollback), alternate(rows, cols, 0) {
        reset_tabs();
        bottom = primary.rows();
    }

    Screen primary;
    Screen alternate;
    bool alt = false;

    // Cursor; pending: a character was written in the last column and the next one wraps.
    int row = 0;
    int col = 0;
    bool pending = false;
    int top = 0;     // scroll region [top, bottom)
    int bottom = 0;  // set from the screen's rows

    // Modes.
    bool autowrap = true;
    bool origin = false;
    bool insert = false;
    bool newline_mode = false;
    bool cursor_visible = true;
    bool app_cursor = false;
    bool app_keypad = false;
    bool bracketed = false;
    bool reverse_video = false;

    Pen pen;
    std::array<SavedCursor, 2> saved;  // primary, alternate
    std::array<char, 4> g{'B', 'B', 'B', 'B'};
    int gl = 0;
    int single_shift = 0;
    std::vector<std::uint8_t> tabs;
    char32_t last_char = 0;  // for REP
    int last_width = 1;

    // Parser.
    State state = State::Ground;
    std::array<std::int32_t, kMaxParams> params{};
    std::array<bool, kMaxParams> sub{};
    int nparams = 0;
    bool params_full = false;
    char prefix = 0;
    std::array<char, 2> inter{};
    int ninter = 0;
    bool inter_overflow = false;
    std::size_t string_len = 0;

    // UTF-8 decoding.
    char32_t cp = 0;
    int need = 0;
    char32_t min_cp = 0;

    std::string replies;

    Screen& active() { return alt ? alternate : primary; }
    const Screen& active() const { return alt ? alternate : primary; }
    int rows() const { return active().rows(); }
    int cols() const { return active().cols(); }

    void reset_tabs() {
        tabs.assign(primary.cols(), 0);
        for (std::size_t i = 8; i < tabs.size(); i += 8) tabs[i] = 1;
    }

    Cell blank() const {
        Cell c;
        c.bg = pen.bg;
        return c;
    }
    Cell pen_cell() const {
        Cell c;
        c.fg = pen.fg;
        c.bg = pen.bg;
        c.attrs = pen.attrs;
        c.flags = pen.flags;
        return c;
    }

    // ---- parameters ----
    void clear_sequence() {
        nparams = 0;
        params_full = false;
        prefix = 0;
        ninter = 0;
        inter_overflow = false;
    }
    void param_byte(char32_t c) {
        if (c >= '0' && c <= '9') {
            if (nparams == 0) {
                nparams = 1;
                params[0] = -1;
                sub[0] = false;
            }
            if (params_full) return;
            std::int32_t& v = params[std::size_t(nparams - 1)];
            v = std::min<std::int32_t>((v < 0 ? 0 : v) * 10 + std::int32_t(c - '0'),
                                       kMaxParamValue);
            return;
        }
        // ';' or ':'
        if (nparams == 0) {
            nparams = 1;
            params[0] = -1;
            sub[0] = false;
        }
        if (nparams >= kMaxParams) {
            params_full = true;
            return;
        }
        params[std::size_t(nparams)] = -1;
        sub[std::size_t(nparams)] = c == ':';
        ++nparams;
    }
    int param(int i, int def) const {
        return i < nparams && params[std::size_t(i)] >= 0 ? params[std::size_t(i)] : def;
    }
    // A count parameter: 0 and missing both mean 1.
    int count(int i) const { return std::max(1, param(i, 1)); }
    void collect(char32_t c) {
        if (ninter < 2) {
            inter[std::size_t(ninter++)] = char(c);
        } else {
            inter_overflow = true;
        }
    }
    char inter0() const { return ninter > 0 ? inter[0] : 0; }

    // ---- cursor ----
    void clamp_cursor() {
        row = std::clamp(row, 0, rows() - 1);
        col = std::clamp(col, 0, cols() - 1);
    }
    void move_to(int r, int c) {
        if (origin) {
            r = std::clamp(r + top, top, bottom - 1);
        }
        row = r;
        col = c;
        pending = false;
        clamp_cursor();
    }

    void scroll_up(int n) { active().scroll_rows(top, bottom, n, blank(), top == 0); }
    void scroll_down(int n) { active().scroll_rows(top, bottom, -n, blank(), false); }
    void index() {
        if (row == bottom - 1) {
            scroll_up(1);
        } else if (row < rows() - 1) {
            ++row;
        }
    }
    void reverse_index() {
        if (row == top) {
            scroll_down(1);
        } else if (row > 0) {
            --row;
        }
    }
    void wrap_line() {
        Screen& s = active();
        s.set_wrapped_slot(s.screen_slot(row), true);
        index();
        col = 0;
        pending = false;
    }

    // ---- printing ----
    // Before cells [c, c + w) of a row are overwritten: a wide character losing one half
    // loses the other too.
    void break_wide(Cell* r, int c, int w) {
        const int n = cols();
        if ((r[c].flags & CellWideCont) && c > 0) {
            r[c - 1].ch = 0;
            r[c - 1].comb = 0;
            r[c - 1].flags = std::uint8_t(r[c - 1].flags & ~CellWide);
        }
        const int e = c + w - 1;
        if (e < n && (r[e].flags & CellWide) && e + 1 < n) {
            r[e + 1].flags = std::uint8_t(r[e + 1].flags & ~CellWideCont);
        }
    }

    // After cells moved sideways: a wide character whose halves were parted loses them both.
    void repair_wide(int r) {
        Cell* c = active().screen_row(r);
        const int n = cols();
        for (int i = 0; i < n; ++i) {
            if ((c[i].flags & CellWide) && (i + 1 == n || !(c[i + 1].flags & CellWideCont))) {
                c[i].ch = 0;
                c[i].comb = 0;
                c[i].flags = std::uint8_t(c[i].flags & ~CellWide);
            } else if ((c[i].flags & CellWideCont) && (i == 0 || !(c[i - 1].flags & CellWide))) {
                c[i].flags = std::uint8_t(c[i].flags & ~CellWideCont);
            }
        }
    }
    // Inserts (n < 0) or deletes (n > 0) cells at the cursor.
    void shift_cells(int n) {
        active().scroll_cols(row, col, cols(), n, blank());
        repair_wide(row);
        pending = false;
    }

    void put_char(char32_t ch, int w) {
        Screen& s = active();
        const int n = cols();
        if (w == 2 && n < 2) w = 1;
        if (pending) {
            if (autowrap) {
                wrap_line();
            } else {
                pending = false;
            }
        }
        if (w == 2 && col == n - 1) {
            if (autowrap) {
                // The last column stays empty and the character starts the next row.
                Cell* r = s.screen_row(row);
                break_wide(r, col, 1);
                r[col] = blank();
                wrap_line();
            } else {
                col = n - 2;
            }
        }
        if (insert) {
            s.scroll_cols(row, col, n, -w, blank());
            repair_wide(row);
        }
        Cell* r = s.screen_row(row);
        break_wide(r, col, w);
        Cell c = pen_cell();
        c.ch = ch;
        if (w == 2) {
            c.flags |= CellWide;
            r[col] = c;
            c.ch = 0;
            c.flags = std::uint8_t((c.flags & ~CellWide) | CellWideCont);
            r[col + 1] = c;
        } else {
            r[col] = c;
        }
        last_char = ch;
        last_width = w;
        if (col + w >= n) {
            col = n - 1;
            pending = autowrap;
        } else {
            col += w;
        }
    }

    void add_mark(char32_t mark) {
        int c = pending ? col : col - 1;
        if (c < 0) return;
        const Cell* r = active().screen_row(row);
        if ((r[c].flags & CellWideCont) && c > 0) --c;
        if (r[c].ch == 0) return;
        active().add_mark(row, c, mark);
    }

    char32_t map_charset(char32_t c) {
        const char set = g[std::size_t(single_shift != 0 ? single_shift : gl)];
        single_shift = 0;
        if (set == '0' && c >= 0x5F && c <= 0x7E) return kDecGraphics[c - 0x5F];
        if (set == 'A' && c == '#') return 0x00A3;
        return c;
    }

    void print(char32_t c) {
        if (c < 0x7F) c = map_charset(c);
        // The combining diacritical marks, the most common marks by far.
        if (c >= 0x300 && c <= 0x36F) {
            add_mark(c);
            return;
        }
        const int w = char_width(c);
        if (w == 0) {
            add_mark(c);
            return;
        }
        put_char(c, w);
    }

    // A run of printable ASCII written straight into the row.
    void print_ascii(const std::uint8_t* p, std::size_t len) {
        if (g[std::size_t(gl)] != 'B' || single_shift != 0 || insert) {
            for (std::size_t i = 0; i < len; ++i) print(p[i]);
            return;
        }
        Screen& s = active();
        const int n = cols();
        const Cell tmpl = pen_cell();
        // The common case: the run fits on the row.
        if (!pending && len < std::size_t(n - col)) {
            Cell* r = s.screen_row(row);
            if (((r[col].flags | r[col + int(len) - 1].flags) & (CellWide | CellWideCont)) != 0)
                break_wide(r, col, int(len));
            Cell* d = r + col;
            for (std::size_t j = 0; j < len; ++j) {
                d[j] = tmpl;
                d[j].ch = p[j];
            }
            last_char = p[len - 1];
            last_width = 1;
            col += int(len);
            return;
        }
        while (len > 0) {
            if (pending) {
                if (!autowrap) {
                    // Without autowrap every further character lands in the last column.
                    Cell* r = s.screen_row(row);
                    break_wide(r, col, 1);
                    r[col] = tmpl;
                    r[col].ch = p[len - 1];
                    last_char = p[len - 1];
                    last_width = 1;
                    pending = false;
                    return;
                }
                wrap_line();
            }
            Cell* r = s.screen_row(row);
            const std::size_t room = std::size_t(n - col);
            const std::size_t k = std::min(len, room);
            break_wide(r, col, int(k));
            Cell* d = r + col;
            for (std::size_t j = 0; j < k; ++j) {
                d[j] = tmpl;
                d[j].ch = p[j];
            }
            last_char = p[k - 1];
            last_width = 1;
            p += k;
            len -= k;
            if (std::size_t(col) + k >= std::size_t(n)) {
                col = n - 1;
                pending = true;
                if (!autowrap) {
                    pending = false;
                    if (len > 0) {
                        r[col].ch = p[len - 1];
                        last_char = p[len - 1];
                    }
                    return;
                }
            } else {
                col += int(k);
            }
        }
    }

    // ---- erasing ----
    // Clears the cells [from, to) of screen row r, a wide character cut in half included.
    void erase_cells(int r, int from, int to, bool selective) {
        Screen& s = active();
        const int n = cols();
        from = std::clamp(from, 0, n);
        to = std::clamp(to, from, n);
        if (from == to) return;
        const Cell* c = s.screen_row(r);
        if (from > 0 && (c[from].flags & CellWideCont)) --from;
        if (to < n && (c[to].flags & CellWideCont)) ++to;
        s.erase(r, r + 1, from, to, selective, blank());
    }
    void erase_display(int mode, bool selective) {
        Screen& s = active();
        switch (mode) {
            case 0:
                erase_cells(row, col, cols(), selective);
                if (row + 1 < rows()) s.erase(row + 1, rows(), 0, cols(), selective, blank());
                break;
            case 1:
                if (row > 0) s.erase(0, row, 0, cols(), selective, blank());
                erase_cells(row, 0, col + 1, selective);
                break;
            case 2:
                s.erase(0, rows(), 0, cols(), selective, blank());
                break;
            case 3:
                if (!alt) primary.clear_scrollback();
                break;
            default:
                break;
        }
        pending = false;
    }
    void erase_line(int mode, bool selective) {
        switch (mode) {
            case 0:
                erase_cells(row, col, cols(), selective);
                break;
            case 1:
                erase_cells(row, 0, col + 1, selective);
                break;
            case 2:
                erase_cells(row, 0, cols(), selective);
                break;
            default:
                break;
        }
        pending = false;
    }

    // ---- cursor save, screens, resets ----
    void save_cursor() {
        SavedCursor& sc = saved[alt ? 1 : 0];
        sc.valid = true;
        sc.row = row;
        sc.col = col;
        sc.pending = pending;
        sc.origin = origin;
        sc.pen = pen;
        sc.g = g;
        sc.gl = gl;
    }
    void restore_cursor() {
        const SavedCursor& sc = saved[alt ? 1 : 0];
        if (!sc.valid) {
            pen = Pen{};
            origin = false;
            g = {'B', 'B', 'B', 'B'};
            gl = 0;
            move_to(0, 0);
            return;
        }
        pen = sc.pen;
        origin = sc.origin;
        g = sc.g;
        gl = sc.gl;
        row = sc.row;
        col = sc.col;
        clamp_cursor();
        pending = sc.pending && col == cols() - 1;
    }
    void enter_alternate(bool clear) {
        if (!alt) {
            alt = true;
            pending = false;
        }
        if (clear) alternate.erase(0, rows(), 0, cols(), false, Cell{});
    }
    void leave_alternate(bool clear) {
        if (!alt) return;
        if (clear) alternate.erase(0, rows(), 0, cols(), false, Cell{});
        alt = false;
        pending = false;
        clamp_cursor();
    }

    void soft_reset() {
        cursor_visible = true;
        insert = false;
        origin = false;
        autowrap = true;
        app_cursor = false;
        app_keypad = false;
        top = 0;
        bottom = rows();
        pen = Pen{};
        g = {'B', 'B', 'B', 'B'};
        gl = 0;
        single_shift = 0;
        saved[alt ? 1 : 0] = SavedCursor{};
        pending = false;
    }
    void full_reset() {
        leave_alternate(false);
        soft_reset();
        saved = {};
        newline_mode = false;
        bracketed = false;
        reverse_video = false;
        primary.erase(0, primary.rows(), 0, primary.cols(), false, Cell{});
        alternate.erase(0, alternate.rows(), 0, alternate.cols(), false, Cell{});
        reset_tabs();
        last_char = 0;
        row = 0;
        col = 0;
    }

    // ---- dispatch ----
    void execute(char32_t c) {
        switch (c) {
            case 0x08:  // BS
                if (col > 0) --col;
                pending = false;
                break;
            case 0x09: {  // HT
                int c2 = col + 1;
                while (c2 < cols() - 1 && !(std::size_t(c2) < tabs.size() && tabs[std::size_t(c2)]))
                    ++c2;
                col = std::min(c2, cols() - 1);
                pending = false;
                break;
            }
            case 0x0A:  // LF, VT, FF
            case 0x0B:
            case 0x0C:
                index();
                if (newline_mode) col = 0;
                pending = false;
                break;
            case 0x0D:
                col = 0;
                pending = false;
                break;
            case 0x0E:
                gl = 1;
                break;
            case 0x0F:
                gl = 0;
                break;
            case 0x84:  // IND
                index();
                pending = false;
                break;
            case 0x85:  // NEL
                index();
                col = 0;
                pending = false;
                break;
            case 0x88:  // HTS
                if (std::size_t(col) < tabs.size()) tabs[std::size_t(col)] = 1;
                break;
            case 0x8D:  // RI
                reverse_index();
                pending = false;
                break;
            case 0x8E:
                single_shift = 2;
                break;
            case 0x8F:
                single_shift = 3;
                break;
            default:
                break;
        }
    }

    void esc_dispatch(char32_t f) {
        if (inter_overflow) return;
        if (ninter == 0) {
            switch (f) {
                case '7':
                    save_cursor();
                    break;
                case '8':
                    restore_cursor();
                    break;
                case 'D':
                    execute(0x84);
                    break;
                case 'E':
                    execute(0x85);
                    break;
                case 'H':
                    execute(0x88);
                    break;
                case 'M':
                    execute(0x8D);
                    break;
                case 'N':
                    execute(0x8E);
                    break;
                case 'O':
                    execute(0x8F);
                    break;
                case 'c':
                    full_reset();
                    break;
                case '=':
                    app_keypad = true;
                    break;
                case '>':
                    app_keypad = false;
                    break;
                case 'Z':
                    replies += "\x1b[?62;22c";
                    break;
                default:
                    break;
            }
            return;
        }
        const char i0 = inter[0];
        if (ninter == 1 && (i0 == '(' || i0 == ')' || i0 == '*' || i0 == '+')) {
            const std::size_t which = std::size_t(i0 == '('   ? 0
                                                  : i0 == ')' ? 1
                                                  : i0 == '*' ? 2
                                                              : 3);
            g[which] = f == '0' ? '0' : f == 'A' ? 'A' : 'B';
            return;
        }
        if (ninter == 1 && i0 == '#' && f == '8') {
            // DECALN: the screen filled with E.
            top = 0;
            bottom = rows();
            Cell e;
            e.ch = U'E';
            for (int r = 0; r < rows(); ++r) {
                Cell* c = active().screen_row(r);
                std::fill(c, c + cols(), e);
                active().set_wrapped_slot(active().screen_slot(r), false);
            }
            move_to(0, 0);
        }
    }

    void set_mode(int m, bool on, bool dec) {
        if (!dec) {
            if (m == 4) insert = on;
            if (m == 20) newline_mode = on;
            return;
        }
        switch (m) {
            case 1:
                app_cursor = on;
                break;
            case 5:
                reverse_video = on;
                break;
            case 6:
                origin = on;
                move_to(0, 0);
                break;
            case 7:
                autowrap = on;
                if (!on) pending = false;
                break;
            case 25:
                cursor_visible = on;
                break;
            case 47:
                if (on) {
                    enter_alternate(false);
                } else {
                    leave_alternate(false);
                }
                break;
            case 66:
                app_keypad = on;
                break;
            case 1047:
                if (on) {
                    enter_alternate(false);
                } else {
                    leave_alternate(true);
                }
                break;
            case 1048:
                if (on) {
                    save_cursor();
                } else {
                    restore_cursor();
                }
                break;
            case 1049:
                if (on) {
                    if (!alt) save_cursor();
                    enter_alternate(true);
                } else if (alt) {
                    leave_alternate(false);
                    restore_cursor();
                }
                break;
            case 2004:
                bracketed = on;
                break;
            default:
                break;
        }
    }

    // DECRQM: 1 set, 2 reset, 0 not recognised.
    int mode_state(int m, bool dec) const {
        auto v = [](bool on) { return on ? 1 : 2; };
        if (!dec) {
            if (m == 4) return v(insert);
            if (m == 20) return v(newline_mode);
            return 0;
        }
        switch (m) {
            case 1:
                return v(app_cursor);
            case 5:
                return v(reverse_video);
            case 6:
                return v(origin);
            case 7:
                return v(autowrap);
            case 25:
                return v(cursor_visible);
            case 47:
            case 1047:
            case 1049:
                return v(alt);
            case 66:
                return v(app_keypad);
            case 1048:
                return 2;
            case 2004:
                return v(bracketed);
            default:
                return 0;
        }
    }

    static CellColor indexed(int i) {
        return {CellColor::Indexed, std::uint8_t(std::clamp(i, 0, 255)), 0, 0};
    }
    static CellColor rgb(int r, int g, int b) {
        return {CellColor::Rgb, std::uint8_t(std::clamp(r, 0, 255)),
                std::uint8_t(std::clamp(g, 0, 255)), std::uint8_t(std::clamp(b, 0, 255))};
    }

    // An extended colour at parameter i (38, 48 or 58); returns the next parameter's index.
    int extended_color(int i, int end, CellColor* out) {
        CellColor c;
        bool ok = false;
        if (end > i + 1) {
            // The ':' form: 38:5:n, 38:2:r:g:b or 38:2:space:r:g:b.
            const int kind = param(i + 1, -1);
            const int subs = end - i - 1;
            if (kind == 5 && subs >= 2) {
                c = indexed(param(i + 2, 0));
                ok = true;
            } else if (kind == 2 && subs >= 5) {
                c = rgb(param(i + 3, 0), param(i + 4, 0), param(i + 5, 0));
                ok = true;
            } else if (kind == 2 && subs == 4) {
                c = rgb(param(i + 2, 0), param(i + 3, 0), param(i + 4, 0));
                ok = true;
            }
            if (ok && out != nullptr) *out = c;
            return end;
        }
        // The ';' form: 38;5;n or 38;2;r;g;b.
        const int kind = param(i + 1, -1);
        if (kind == 5) {
            if (i + 2 < nparams && out != nullptr) *out = indexed(param(i + 2, 0));
            return i + 3;
        }
        if (kind == 2) {
            if (i + 4 < nparams && out != nullptr)
                *out = rgb(param(i + 2, 0), param(i + 3, 0), param(i + 4, 0));
            return i + 5;
        }
        return nparams;  // unknown: the rest cannot be read
    }

    void sgr() {
        if (nparams == 0) {
            pen = Pen{};
            return;
        }
        auto set = [](std::uint8_t& bits, std::uint8_t bit, bool on) {
            bits = on ? std::uint8_t(bits | bit) : std::uint8_t(bits & ~bit);
        };
        for (int i = 0; i < nparams;) {
            int end = i + 1;
            while (end < nparams && sub[std::size_t(end)]) ++end;
            const int p = param(i, 0);
            switch (p) {
                case 0:
                    pen = Pen{};
                    break;
                case 1:
                    set(pen.attrs, AttrBold, true);
                    break;
                case 2:
                    set(pen.flags, CellFaint, true);
                    break;
                case 3:
                    set(pen.attrs, AttrItalic, true);
                    break;
                case 4: {
                    int u = 1;
                    if (end > i + 1) {
                        const int s = param(i + 1, 1);
                        u = s == 0 ? 0 : s == 2 ? 2 : s == 3 ? 3 : 1;
                    }
                    pen.attrs = std::uint8_t((pen.attrs & ~AttrUnderlineMask) | u);
                    break;
                }
                case 5:
                case 6:
                    set(pen.attrs, AttrBlink, true);
                    break;
                case 7:
                    set(pen.attrs, AttrReverse, true);
                    break;
                case 8:
                    set(pen.flags, CellConceal, true);
                    break;
                case 9:
                    set(pen.attrs, AttrStrike, true);
                    break;
                case 21:
                    pen.attrs = std::uint8_t((pen.attrs & ~AttrUnderlineMask) | 2);
                    break;
                case 22:
                    set(pen.attrs, AttrBold, false);
                    set(pen.flags, CellFaint, false);
                    break;
                case 23:
                    set(pen.attrs, AttrItalic, false);
                    break;
                case 24:
                    pen.attrs = std::uint8_t(pen.attrs & ~AttrUnderlineMask);
                    break;
                case 25:
                    set(pen.attrs, AttrBlink, false);
                    break;
                case 27:
                    set(pen.attrs, AttrReverse, false);
                    break;
                case 28:
                    set(pen.flags, CellConceal, false);
                    break;
                case 29:
                    set(pen.attrs, AttrStrike, false);
                    break;
                case 38:
                    end = extended_color(i, end, &pen.fg);
                    break;
                case 39:
                    pen.fg = {};
                    break;
                case 48:
                    end = extended_color(i, end, &pen.bg);
                    break;
                case 49:
                    pen.bg = {};
                    break;
                case 53:
                    set(pen.flags, CellOverline, true);
                    break;
                case 55:
                    set(pen.flags, CellOverline, false);
                    break;
                case 58:  // underline colour: read and not shown
                    end = extended_color(i, end, nullptr);
                    break;
                default:
                    if (p >= 30 && p <= 37) pen.fg = indexed(p - 30);
                    if (p >= 40 && p <= 47) pen.bg = indexed(p - 40);
                    if (p >= 90 && p <= 97) pen.fg = indexed(p - 90 + 8);
                    if (p >= 100 && p <= 107) pen.bg = indexed(p - 100 + 8);
                    break;
            }
            i = end;
        }
    }

    void report_cursor(bool dec) {
        const int r = (origin ? row - top : row) + 1;
        replies += dec ? "\x1b[?" : "\x1b[";
        append_number(replies, r);
        replies += ';';
        append_number(replies, col + 1);
        replies += 'R';
    }

    void csi_dispatch(char32_t f) {
        if (inter_overflow) return;
        const char i0 = inter0();
        if (ninter == 1 && i0 == '$' && f == 'p') {
            // DECRQM
            const int m = param(0, 0);
            const bool dec = prefix == '?';
            replies += dec ? "\x1b[?" : "\x1b[";
            append_number(replies, m);
            replies += ';';
            append_number(replies, mode_state(m, dec));
            replies += "$y";
            return;
        }
        if (ninter == 1 && i0 == '!' && f == 'p' && prefix == 0) {
            soft_reset();
            return;
        }
        if (ninter == 1 && i0 == '"' && f == 'q' && prefix == 0) {
            // DECSCA: characters written from now on are protected from selective erase.
            const int p = param(0, 0);
            pen.attrs = p == 1 ? std::uint8_t(pen.attrs | AttrProtected)
                               : std::uint8_t(pen.attrs & ~AttrProtected);
            return;
        }
        if (ninter != 0) return;  // cursor style and the rest: accepted, nothing to do
        if (prefix == '?') {
            switch (f) {
                case 'h':
                case 'l':
                    for (int i = 0; i < nparams; ++i) set_mode(param(i, 0), f == 'h', true);
                    break;
                case 'J':
                    erase_display(param(0, 0), true);
                    break;
                case 'K':
                    erase_line(param(0, 0), true);
                    break;
                case 'n':
                    if (param(0, 0) == 6) report_cursor(true);
                    break;
                default:
                    break;
            }
            return;
        }
        if (prefix == '>') {
            if (f == 'c' && param(0, 0) == 0) replies += "\x1b[>1;10;0c";
            return;
        }
        if (prefix != 0) return;

        Screen& s = active();
        const int n = cols();
        switch (f) {
            case '@':
                shift_cells(-std::min(count(0), n));
                break;
            case 'A': {
                const int stop = row >= top ? top : 0;
                row = std::max(stop, row - count(0));
                pending = false;
                break;
            }
            case 'B':
            case 'e': {
                const int stop = row < bottom ? bottom - 1 : rows() - 1;
                row = std::min(stop, row + count(0));
                pending = false;
                break;
            }
            case 'C':
            case 'a':
                col = std::min(n - 1, col + count(0));
                pending = false;
                break;
            case 'D':
                col = std::max(0, col - count(0));
                pending = false;
                break;
            case 'E': {
                const int stop = row < bottom ? bottom - 1 : rows() - 1;
                row = std::min(stop, row + count(0));
                col = 0;
                pending = false;
                break;
            }
            case 'F': {
                const int stop = row >= top ? top : 0;
                row = std::max(stop, row - count(0));
                col = 0;
                pending = false;
                break;
            }
            case 'G':
            case '`':
                col = std::clamp(count(0) - 1, 0, n - 1);
                pending = false;
                break;
            case 'H':
            case 'f':
                move_to(count(0) - 1, count(1) - 1);
                break;
            case 'I':
                for (int k = std::min(count(0), n); k > 0; --k) execute(0x09);
                break;
            case 'J':
                erase_display(param(0, 0), false);
                break;
            case 'K':
                erase_line(param(0, 0), false);
                break;
            case 'L':
                if (row >= top && row < bottom) {
                    s.scroll_rows(row, bottom, -std::min(count(0), bottom - row), blank(), false);
                    col = 0;
                }
                pending = false;
                break;
            case 'M':
                if (row >= top && row < bottom) {
                    s.scroll_rows(row, bottom, std::min(count(0), bottom - row), blank(), false);
                    col = 0;
                }
                pending = false;
                break;
            case 'P':
                shift_cells(std::min(count(0), n));
                break;
            case 'S':
                scroll_up(std::min(count(0), bottom - top));
                break;
            case 'T':
                if (nparams <= 1) scroll_down(std::min(count(0), bottom - top));
                break;
            case 'X':
                erase_cells(row, col, col + std::min(count(0), n), false);
                pending = false;
                break;
            case 'Z': {
                for (int k = std::min(count(0), n); k > 0 && col > 0; --k) {
                    --col;
                    while (col > 0 && !(std::size_t(col) < tabs.size() && tabs[std::size_t(col)]))
                        --col;
                }
                pending = false;
                break;
            }
            case 'b':
                if (last_char != 0) {
                    // Never more than the screen holds.
                    const int times = std::min(count(0), rows() * n);
                    for (int k = 0; k < times; ++k) put_char(last_char, last_width);
                }
                break;
            case 'c':
                if (param(0, 0) == 0) replies += "\x1b[?62;22c";
                break;
            case 'd':
                row = origin ? std::clamp(count(0) - 1 + top, top, bottom - 1)
                             : std::clamp(count(0) - 1, 0, rows() - 1);
                pending = false;
                break;
            case 'g': {
                const int m = param(0, 0);
                if (m == 0 && std::size_t(col) < tabs.size()) tabs[std::size_t(col)] = 0;
                if (m == 3) std::fill(tabs.begin(), tabs.end(), 0);
                break;
            }
            case 'h':
            case 'l':
                for (int i = 0; i < nparams; ++i) set_mode(param(i, 0), f == 'h', false);
                break;
            case 'm':
                sgr();
                break;
            case 'n':
                if (param(0, 0) == 5) replies += "\x1b[0n";
                if (param(0, 0) == 6) report_cursor(false);
                break;
            case 'r': {
                const int t = count(0) - 1;
                const int b = std::min(param(1, rows()) == 0 ? rows() : param(1, rows()), rows());
                if (t < b - 1) {
                    top = t;
                    bottom = b;
                    move_to(0, 0);
                }
                break;
            }
            case 's':
                save_cursor();
                break;
            case 'u':
                restore_cursor();
                break;
            default:
                break;
        }
    }

    // ---- the state machine ----
    void to_ground() { state = State::Ground; }
    void enter(State st) {
        state = st;
        clear_sequence();
        string_len = 0;
    }
    // Characters of a string sequence: counted, not kept (titles, colours, clipboard and
    // device strings are accepted and ignored); a string longer than the bound ends there.
    void string_char() {
        if (++string_len > kMaxStringBytes) to_ground();
    }

    // One character (a byte below 0x80 or a decoded code point).
    void consume(char32_t c) {
        // Controls that act in every state.
        if (c == 0x18 || c == 0x1A) {
            to_ground();
            return;
        }
        if (c == 0x1B) {
            enter(State::Escape);
            return;
        }
        if (c >= 0x80 && c <= 0x9F) {
            switch (c) {
                case 0x90:
                    enter(State::DcsEntry);
                    return;
                case 0x9B:
                    enter(State::CsiEntry);
                    return;
                case 0x9D:
                    enter(State::OscString);
                    return;
                case 0x98:
                case 0x9E:
                case 0x9F:
                    enter(State::SosPmApcString);
                    return;
                case 0x9C:
                    to_ground();
                    return;
                default:
                    to_ground();
                    execute(c);
                    return;
            }
        }
        const bool c0 = c < 0x20;
        switch (state) {
            case State::Ground:
                if (c0) {
                    execute(c);
                } else if (c != 0x7F) {
                    print(c);
                }
                return;
            case State::Escape:
                if (c0) {
                    execute(c);
                } else if (c >= 0x20 && c <= 0x2F) {
                    collect(c);
                    state = State::EscapeIntermediate;
                } else if (c == '[') {
                    enter(State::CsiEntry);
                } else if (c == ']') {
                    enter(State::OscString);
                } else if (c == 'P') {
                    enter(State::DcsEntry);
                } else if (c == 'X' || c == '^' || c == '_') {
                    enter(State::SosPmApcString);
                } else if (c >= 0x30 && c <= 0x7E) {
                    to_ground();
                    esc_dispatch(c);
                } else if (c != 0x7F) {
                    to_ground();
                }
                return;
            case State::EscapeIntermediate:
                if (c0) {
                    execute(c);
                } else if (c >= 0x20 && c <= 0x2F) {
                    collect(c);
                } else if (c >= 0x30 && c <= 0x7E) {
                    to_ground();
                    esc_dispatch(c);
                } else if (c != 0x7F) {
                    to_ground();
                }
                return;
            case State::CsiEntry:
            case State::CsiParam:
                if (c0) {
                    execute(c);
                } else if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
                    param_byte(c);
                    state = State::CsiParam;
                } else if (c >= 0x3C && c <= 0x3F) {
                    if (state == State::CsiEntry) {
                        prefix = char(c);
                        state = State::CsiParam;
                    } else {
                        state = State::CsiIgnore;
                    }
                } else if (c >= 0x20 && c <= 0x2F) {
                    collect(c);
                    state = State::CsiIntermediate;
                } else if (c >= 0x40 && c <= 0x7E) {
                    to_ground();
                    csi_dispatch(c);
                } else if (c != 0x7F) {
                    state = State::CsiIgnore;
                }
                return;
            case State::CsiIntermediate:
                if (c0) {
                    execute(c);
                } else if (c >= 0x20 && c <= 0x2F) {
                    collect(c);
                } else if (c >= 0x40 && c <= 0x7E) {
                    to_ground();
                    csi_dispatch(c);
                } else if (c != 0x7F) {
                    state = State::CsiIgnore;
                }
                return;
            case State::CsiIgnore:
                if (c0) {
                    execute(c);
                } else if (c >= 0x40 && c <= 0x7E) {
                    to_ground();
                }
                return;
            case State::DcsEntry:
            case State::DcsParam:
                if (c0 || c == 0x7F) return;
                if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
                    param_byte(c);
                    state = State::DcsParam;
                } else if (c >= 0x3C && c <= 0x3F) {
                    state = state == State::DcsEntry ? State::DcsParam : State::DcsIgnore;
                } else if (c >= 0x20 && c <= 0x2F) {
                    collect(c);
                    state = State::DcsIntermediate;
                } else if (c >= 0x40 && c <= 0x7E) {
                    state = State::DcsPassthrough;
                } else {
                    state = State::DcsIgnore;
                }
                string_char();
                return;
            case State::DcsIntermediate:
                if (c0 || c == 0x7F) return;
                if (c >= 0x20 && c <= 0x2F) {
                    collect(c);
                } else if (c >= 0x40 && c <= 0x7E) {
                    state = State::DcsPassthrough;
                } else {
                    state = State::DcsIgnore;
                }
                string_char();
                return;
            case State::DcsPassthrough:
            case State::DcsIgnore:
            case State::SosPmApcString:
                string_char();
                return;
            case State::OscString:
                if (c == 0x07) {
                    to_ground();
                } else if (!c0) {
                    string_char();
                }
                return;
        }
    }

    // A whole CSI sequence of the common form (prefix, parameters, intermediates, final) at
    // the start of p, dispatched in one go; returns its length, or 0 to leave it to the state
    // machine (anything else, or a sequence the bytes do not complete).
    std::size_t fast_csi(const std::uint8_t* p, std::size_t len) {
        clear_sequence();
        std::size_t j = 0;
        if (j < len && p[j] >= 0x3C && p[j] <= 0x3F) prefix = char(p[j++]);
        while (j < len && ((p[j] >= '0' && p[j] <= '9') || p[j] == ';' || p[j] == ':'))
            param_byte(p[j++]);
        while (j < len && p[j] >= 0x20 && p[j] <= 0x2F) collect(p[j++]);
        if (j < len && p[j] >= 0x40 && p[j] <= 0x7E) {
            csi_dispatch(p[j]);
            return j + 1;
        }
        return 0;
    }

    void feed(const std::uint8_t* p, std::size_t n) {
        auto cont = [](std::uint8_t x) { return (x & 0xC0) == 0x80; };
        std::size_t i = 0;
        while (i < n) {
            const std::uint8_t b = p[i];
            if (need == 0 && state == State::Ground) {
                if (b >= 0x20 && b < 0x7F) {
                    std::size_t j = i + 1;
                    while (j < n && p[j] >= 0x20 && p[j] < 0x7F) ++j;
                    print_ascii(p + i, j - i);
                    i = j;
                    continue;
                }
                // Whole two- and three-byte characters straight to the screen.
                if (b >= 0xC2 && b <= 0xDF && i + 1 < n && cont(p[i + 1])) {
                    const char32_t c = (char32_t(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
                    i += 2;
                    if (c >= 0xA0) {
                        print(c);
                    } else {
                        consume(c);
                    }
                    continue;
                }
                if (b >= 0xE0 && b <= 0xEF && i + 2 < n && cont(p[i + 1]) && cont(p[i + 2])) {
                    const char32_t c = (char32_t(b & 0x0F) << 12) |
                                       (char32_t(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
                    i += 3;
                    print(c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? char32_t(0xFFFD) : c);
                    continue;
                }
                if (b == 0x1B && i + 1 < n && p[i + 1] == '[') {
                    if (const std::size_t k = fast_csi(p + i + 2, n - i - 2)) {
                        i += 2 + k;
                        continue;
                    }
                }
            }
            ++i;
            if (need > 0) {
                if ((b & 0xC0) == 0x80) {
                    cp = (cp << 6) | (b & 0x3F);
                    if (--need == 0) {
                        const bool bad =
                            cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
                        consume(bad ? char32_t(0xFFFD) : cp);
                    }
                    continue;
                }
                // The sequence broke off: it stands for one replacement character and this
                // byte starts afresh.
                need = 0;
                consume(0xFFFD);
            }
            if (b < 0x80) {
                consume(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                need = 1;
                cp = b & 0x1F;
                min_cp = 0x80;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 2;
                cp = b & 0x0F;
                min_cp = 0x800;
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 3;
                cp = b & 0x07;
                min_cp = 0x10000;
            } else {
                consume(0xFFFD);
            }
        }
    }

    void resize(std::uint16_t r, std::uint16_t c) {
        const Screen::Pos cur{row, col};
        if (!alt) {
            const Screen::Pos p = primary.resize(r, c, cur, true);
            row = p.row;
            col = p.col;
            alternate.resize(r, c, {0, 0}, false);
        } else {
            const Screen::Pos p = alternate.resize(r, c, cur, false);
            row = p.row;
            col = p.col;
            SavedCursor& sc = saved[0];
            const Screen::Pos q = primary.resize(r, c, {sc.row, sc.col}, true);
            sc.row = q.row;
            sc.col = q.col;
        }
        for (SavedCursor& sc : saved) {
            sc.row = std::clamp(sc.row, 0, r - 1);
            sc.col = std::clamp(sc.col, 0, c - 1);
        }
        const std::size_t old = tabs.size();
        tabs.resize(c, 0);
        for (std::size_t i = old; i < tabs.size(); ++i) tabs[i] = (i % 8 == 0 && i > 0) ? 1 : 0;
        top = 0;
        bottom = r;
        pending = false;
        clamp_cursor();
    }
};

VtParser::VtParser(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback)
    : impl_(std::make_unique<Impl>(rows < 1 ? 1 : rows, cols < 1 ? 1 : cols, scrollback)) {}

VtParser::~VtParser() = default;
VtParser::VtParser(VtParser&&) noexcept = default;
VtParser& VtParser::operator=(VtParser&&) noexcept = default;

std::string VtParser::process(std::span<const std::uint8_t> bytes) {
    impl_->replies.clear();
    impl_->feed(bytes.data(), bytes.size());
    return std::move(impl_->replies);
}

void VtParser::set_size(std::uint16_t rows, std::uint16_t cols) {
    if (rows < 1) rows = 1;
    if (cols < 1) cols = 1;
    if (rows == this->rows() && cols == this->cols()) return;
    impl_->resize(rows, cols);
}

std::uint16_t VtParser::rows() const {
    return impl_->primary.rows();
}
std::uint16_t VtParser::cols() const {
    return impl_->primary.cols();
}
const Screen& VtParser::screen() const {
    return impl_->active();
}
void VtParser::set_scrollback_offset(std::uint64_t n) {
    impl_->active().set_offset(n);
}

VtParser::Pos VtParser::cursor() const {
    const int r = std::clamp(impl_->row, 0, rows() - 1);
    const int c = std::clamp(impl_->col, 0, cols() - 1);
    return {std::uint16_t(r), std::uint16_t(c)};
}
bool VtParser::alternate_screen() const {
    return impl_->alt;
}
bool VtParser::cursor_hidden() const {
    return !impl_->cursor_visible;
}
bool VtParser::bracketed_paste() const {
    return impl_->bracketed;
}
bool VtParser::app_cursor_keys() const {
    return impl_->app_cursor;
}
bool VtParser::app_keypad() const {
    return impl_->app_keypad;
}

int VtParser::cell_chars(const Cell& cell, char32_t out[kMaxCellChars]) const {
    if (cell.ch == 0) return 0;
    out[0] = cell.ch;
    int n = 1;
    if (cell.comb == 0) return n;
    CellMarks m;
    if (!impl_->primary.marks(&cell, m) && !impl_->alternate.marks(&cell, m)) return n;
    for (const char32_t x : m) {
        if (x == 0 || n >= kMaxCellChars) break;
        out[n++] = x;
    }
    return n;
}

}  // namespace tav
