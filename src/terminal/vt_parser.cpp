#include "terminal/vt_parser.hpp"

#include <vterm.h>

#include <array>
#include <vector>

namespace tav {

namespace {

CellColor to_cell_color(const VTermColor& c) {
    if (c.type & VTERM_COLOR_DEFAULT_MASK) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {CellColor::Indexed, c.indexed.idx, 0, 0};
    return {CellColor::Rgb, c.rgb.red, c.rgb.green, c.rgb.blue};
}

void set_flag(std::uint8_t& attrs, std::uint8_t bit, bool on) {
    attrs = on ? std::uint8_t(attrs | bit) : std::uint8_t(attrs & ~bit);
}

}  // namespace

struct VtParser::Impl {
    Impl(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback)
        : primary(rows, cols, scrollback), alternate(rows, cols, 0) {}

    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    Screen primary;
    Screen alternate;
    bool alt = false;
    bool cursor_visible = true;

    // The pen that new glyphs and erased cells take.
    CellColor pen_fg;
    CellColor pen_bg;
    std::uint8_t pen_attrs = 0;

    // Soft-wrap tracking: libvterm 0.1.4 reports no continuation, so a glyph put at column 0
    // of the row below the last glyph's row, with the cursor not moved anywhere else since
    // that glyph, is an automatic wrap of that row.
    bool armed = false;
    std::uint32_t armed_slot = 0;
    int armed_row = 0;
    int armed_col = 0;

    // Combining characters of cells: [0] the count, then the characters.
    std::vector<std::array<char32_t, kMaxCellChars>> pool;

    bool probing = false;
    bool probe_seen = false;

    // libvterm 0.1.4 decodes each write on its own: a UTF-8 character cut at the end of one
    // write would become two replacement characters. Its first bytes wait for the next write.
    std::uint8_t pending[4] = {};
    std::size_t pending_len = 0;

    Screen& active() { return alt ? alternate : primary; }
    const Screen& active() const { return alt ? alternate : primary; }
    Cell blank() const {
        Cell c;
        c.fg = pen_fg;
        c.bg = pen_bg;
        return c;
    }

    std::uint16_t store_combining(const std::uint32_t* chars) {
        if (pool.size() >= 0xFFFF) compact();
        if (pool.size() >= 0xFFFF) return 0;
        std::array<char32_t, kMaxCellChars> e{};
        int n = 0;
        while (chars[n] != 0 && n < kMaxCellChars - 1) {
            e[std::size_t(n) + 1] = chars[n];
            ++n;
        }
        e[0] = char32_t(n);
        pool.push_back(e);
        return std::uint16_t(pool.size());
    }

    // Drops the pool entries no cell refers to any more.
    void compact() {
        std::vector<std::array<char32_t, kMaxCellChars>> fresh;
        for (Screen* s : {&primary, &alternate}) {
            for (Cell& c : s->all_cells()) {
                if (c.comb == 0) continue;
                if (fresh.size() >= 0xFFFF) {
                    c.comb = 0;
                    continue;
                }
                fresh.push_back(pool[c.comb - 1u]);
                c.comb = std::uint16_t(fresh.size());
            }
        }
        pool = std::move(fresh);
    }

    static Impl& self(void* user) { return *static_cast<Impl*>(user); }

    static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        Impl& m = self(user);
        Screen& s = m.active();
        const int cols = s.cols();
        if (pos.row < 0 || pos.row >= s.rows() || pos.col < 0 || pos.col >= cols) return 1;
        const std::uint32_t slot = s.screen_slot(pos.row);
        if (m.armed && pos.col == 0 && pos.row > 0 && s.screen_slot(pos.row - 1) == m.armed_slot)
            s.set_wrapped_slot(m.armed_slot, true);

        Cell* row = s.slot_cells(slot);
        const int width = info->width >= 2 ? 2 : 1;
        const int col = pos.col;
        // Overwriting half of a wide character leaves no half behind.
        if ((row[col].flags & CellWideCont) && col > 0) {
            row[col - 1].ch = 0;
            row[col - 1].comb = 0;
            row[col - 1].flags = 0;
        }
        if ((row[col].flags & CellWide) && width == 1 && col + 1 < cols) row[col + 1].flags = 0;
        if (width == 2 && col + 2 < cols && (row[col + 1].flags & CellWide)) row[col + 2].flags = 0;

        Cell& c = row[col];
        c.ch = info->chars[0] != 0 ? char32_t(info->chars[0]) : U' ';
        c.fg = m.pen_fg;
        c.bg = m.pen_bg;
        c.attrs = std::uint8_t(m.pen_attrs | (info->protected_cell ? AttrProtected : 0));
        c.comb = info->chars[0] != 0 && info->chars[1] != 0 ? m.store_combining(info->chars + 1)
                                                            : std::uint16_t(0);
        c.flags = width == 2 ? CellWide : 0;
        if (width == 2 && col + 1 < cols) {
            Cell& d = row[col + 1];
            d = Cell{};
            d.fg = m.pen_fg;
            d.bg = m.pen_bg;
            d.attrs = c.attrs;
            d.flags = CellWideCont;
        }

        m.armed = true;
        m.armed_slot = slot;
        m.armed_row = pos.row;
        m.armed_col = col + width >= cols ? col : col + width;
        return 1;
    }

    static int on_movecursor(VTermPos pos, VTermPos, int, void* user) {
        Impl& m = self(user);
        if (m.armed && (pos.row != m.armed_row || pos.col != m.armed_col)) m.armed = false;
        return 1;
    }

    static int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        Impl& m = self(user);
        Screen& s = m.active();
        if (rightward == 0 && rect.start_col == 0 && rect.end_col == s.cols()) {
            s.scroll_rows(rect.start_row, rect.end_row, downward, m.blank());
            return 1;
        }
        if (downward == 0) {
            s.scroll_cols(rect.start_row, rect.end_row, rect.start_col, rect.end_col, rightward,
                          m.blank());
            return 1;
        }
        return 0;  // libvterm falls back to moverect + erase
    }

    static int on_moverect(VTermRect dest, VTermRect src, void* user) {
        Impl& m = self(user);
        m.active().move_rect(dest.start_row, dest.start_col, src.start_row, src.start_col,
                             src.end_row - src.start_row, src.end_col - src.start_col);
        return 1;
    }

    static int on_erase(VTermRect rect, int selective, void* user) {
        Impl& m = self(user);
        m.active().erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0,
                         m.blank());
        return 1;
    }

    static int on_setpenattr(VTermAttr attr, VTermValue* val, void* user) {
        Impl& m = self(user);
        switch (attr) {
            case VTERM_ATTR_BOLD:
                set_flag(m.pen_attrs, AttrBold, val->boolean != 0);
                break;
            case VTERM_ATTR_UNDERLINE:
                m.pen_attrs = std::uint8_t((m.pen_attrs & ~AttrUnderlineMask) |
                                           (val->number & AttrUnderlineMask));
                break;
            case VTERM_ATTR_ITALIC:
                set_flag(m.pen_attrs, AttrItalic, val->boolean != 0);
                break;
            case VTERM_ATTR_BLINK:
                set_flag(m.pen_attrs, AttrBlink, val->boolean != 0);
                break;
            case VTERM_ATTR_REVERSE:
                set_flag(m.pen_attrs, AttrReverse, val->boolean != 0);
                break;
            case VTERM_ATTR_STRIKE:
                set_flag(m.pen_attrs, AttrStrike, val->boolean != 0);
                break;
            case VTERM_ATTR_FOREGROUND:
                m.pen_fg = to_cell_color(val->color);
                break;
            case VTERM_ATTR_BACKGROUND:
                m.pen_bg = to_cell_color(val->color);
                break;
            default:
                break;
        }
        return 1;
    }

    static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
        Impl& m = self(user);
        switch (prop) {
            case VTERM_PROP_ALTSCREEN:
                m.alt = val->boolean != 0;
                m.armed = false;
                break;
            case VTERM_PROP_CURSORVISIBLE:
                m.cursor_visible = val->boolean != 0;
                break;
            default:
                break;
        }
        return 1;
    }

    static int on_resize(int rows, int cols, VTermPos* delta, void* user) {
        Impl& m = self(user);
        VTermPos cur{};
        vterm_state_get_cursorpos(m.state, &cur);
        const int moved = m.active().resize(std::uint16_t(rows), std::uint16_t(cols), cur.row);
        (m.alt ? m.primary : m.alternate).resize(std::uint16_t(rows), std::uint16_t(cols), -1);
        delta->row = moved;
        m.armed = false;
        return 1;
    }

    static void on_output(const char*, size_t, void* user) {
        Impl& m = self(user);
        if (m.probing) m.probe_seen = true;
    }

    static const VTermStateCallbacks kCallbacks;
};

const VTermStateCallbacks VtParser::Impl::kCallbacks = {
    .putglyph = &VtParser::Impl::on_putglyph,
    .movecursor = &VtParser::Impl::on_movecursor,
    .scrollrect = &VtParser::Impl::on_scrollrect,
    .moverect = &VtParser::Impl::on_moverect,
    .erase = &VtParser::Impl::on_erase,
    .initpen = nullptr,
    .setpenattr = &VtParser::Impl::on_setpenattr,
    .settermprop = &VtParser::Impl::on_settermprop,
    .bell = nullptr,
    .resize = &VtParser::Impl::on_resize,
    .setlineinfo = nullptr,
};

VtParser::VtParser(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback)
    : impl_(std::make_unique<Impl>(rows < 1 ? 1 : rows, cols < 1 ? 1 : cols, scrollback)) {
    impl_->vt = vterm_new(impl_->primary.rows(), impl_->primary.cols());
    vterm_set_utf8(impl_->vt, 1);
    vterm_output_set_callback(impl_->vt, &Impl::on_output, impl_.get());
    impl_->state = vterm_obtain_state(impl_->vt);
    vterm_state_set_callbacks(impl_->state, &Impl::kCallbacks, impl_.get());
    vterm_state_reset(impl_->state, 1);
}

VtParser::~VtParser() {
    if (impl_ && impl_->vt) vterm_free(impl_->vt);
}
VtParser::VtParser(VtParser&&) noexcept = default;
VtParser& VtParser::operator=(VtParser&& other) noexcept {
    if (this != &other) {
        if (impl_ && impl_->vt) vterm_free(impl_->vt);
        impl_ = std::move(other.impl_);
    }
    return *this;
}

namespace {

// Length of an incomplete UTF-8 sequence at the end of the bytes (0 when none).
std::size_t incomplete_utf8_tail(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const std::uint8_t c = b[n - back];
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t need = 0;
        if ((c & 0xE0) == 0xC0) {
            need = 2;
        } else if ((c & 0xF0) == 0xE0) {
            need = 3;
        } else if ((c & 0xF8) == 0xF0) {
            need = 4;
        }
        return need > back ? back : 0;
    }
    return 0;
}

}  // namespace

void VtParser::process(std::span<const std::uint8_t> bytes) {
    Impl& m = *impl_;
    auto write = [&](const std::uint8_t* p, std::size_t n) {
        if (n > 0) vterm_input_write(m.vt, reinterpret_cast<const char*>(p), n);
    };
    if (m.pending_len > 0) {
        // Complete the character that waited with the first bytes of this write.
        std::uint8_t joined[8];
        std::size_t len = m.pending_len;
        std::copy(m.pending, m.pending + len, joined);
        std::size_t used = 0;
        while (used < bytes.size() && len < 4 && (bytes[used] & 0xC0) == 0x80)
            joined[len++] = bytes[used++];
        bytes = bytes.subspan(used);
        m.pending_len = 0;
        const std::size_t tail = bytes.empty() ? incomplete_utf8_tail({joined, len}) : 0;
        if (tail > 0) {
            std::copy(joined + len - tail, joined + len, m.pending);
            m.pending_len = tail;
            len -= tail;
        }
        write(joined, len);
    }
    const std::size_t tail = incomplete_utf8_tail(bytes);
    write(bytes.data(), bytes.size() - tail);
    std::copy(bytes.end() - std::ptrdiff_t(tail), bytes.end(), m.pending);
    m.pending_len += tail;
}

void VtParser::set_size(std::uint16_t rows, std::uint16_t cols) {
    if (rows < 1) rows = 1;
    if (cols < 1) cols = 1;
    if (rows == this->rows() && cols == this->cols()) return;
    vterm_set_size(impl_->vt, rows, cols);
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
    VTermPos p{};
    vterm_state_get_cursorpos(impl_->state, &p);
    const int r = p.row < 0 ? 0 : (p.row >= rows() ? rows() - 1 : p.row);
    const int c = p.col < 0 ? 0 : (p.col >= cols() ? cols() - 1 : p.col);
    return {std::uint16_t(r), std::uint16_t(c)};
}
bool VtParser::alternate_screen() const {
    return impl_->alt;
}
bool VtParser::cursor_hidden() const {
    return !impl_->cursor_visible;
}
bool VtParser::bracketed_paste() const {
    // libvterm keeps the mode to itself; it writes the paste start marker only while the
    // mode is on, and its output goes nowhere else.
    impl_->probing = true;
    impl_->probe_seen = false;
    vterm_keyboard_start_paste(impl_->vt);
    impl_->probing = false;
    return impl_->probe_seen;
}

int VtParser::cell_chars(const Cell& cell, char32_t out[kMaxCellChars]) const {
    if (cell.ch == 0) return 0;
    out[0] = cell.ch;
    int n = 1;
    if (cell.comb != 0 && cell.comb <= impl_->pool.size()) {
        const auto& e = impl_->pool[cell.comb - 1u];
        for (char32_t i = 0; i < e[0] && n < kMaxCellChars; ++i) out[n++] = e[i + 1];
    }
    return n;
}

}  // namespace tav
