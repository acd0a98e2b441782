#pragma once
// The terminal of an SSH tab: the VT parser with its screens and scrollback, the selection,
// the find bar's state, how far the view is scrolled back, and the font size. Fed with the
// server's output by feed_output, drawn and driven by terminal_view, on the UI thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/repaint.hpp"
#include "find/find.hpp"
#include "terminal/vt_parser.hpp"

namespace tav {

inline constexpr std::uint32_t kScrollbackLines = 5000;
inline constexpr float kDefaultFontSize = 13.0f;
inline constexpr float kMinFontSize = 8.0f;
inline constexpr float kMaxFontSize = 32.0f;

// The font size a terminal opens with: the session's size rounded to a whole number and
// clamped to 8..32, else 13.
float terminal_font_size(std::optional<float> session_size);

// What one frame of the terminal view hands back to its tab.
struct TerminalInput {
    std::vector<std::uint8_t> bytes;  // to send to the server
    bool grid_valid = false;          // the view measured its grid in this frame
    bool resized = false;             // the grid size changed in this frame
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// A text range in absolute rows (0 = the oldest scrollback row); both end cells included.
// The start may lie after the end. Start equal to end is empty but still present.
struct Selection {
    std::uint64_t start_row = 0;
    std::uint16_t start_col = 0;
    std::uint64_t end_row = 0;
    std::uint16_t end_col = 0;

    bool empty() const { return start_row == end_row && start_col == end_col; }
};

// The find bar's state; present exactly while the bar is open.
struct FindState {
    std::optional<std::uint64_t> current;  // index into matches
    std::string query;
    std::vector<FindMatch> matches;
    std::optional<std::chrono::steady_clock::time_point> last_refresh;
    std::uint64_t rows_at_refresh = 0;  // scrollback rows when matches were built
    bool match_case = false;
    bool dirty = false;          // the screen changed since matches were built
    bool focus_request = false;  // give the query box the focus at its next drawing
};

class TerminalState {
  public:
    TerminalState(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback,
                  float font_size);
    ~TerminalState();
    TerminalState(TerminalState&&) noexcept;
    TerminalState& operator=(TerminalState&&) noexcept;

    std::optional<Selection> selection;
    std::optional<FindState> find;
    VtParser parser;
    std::uint64_t scroll_offset = 0;  // lines scrolled back from the live screen
    double last_autoscroll = 0.0;     // GUI clock of the last autoscroll step
    float font_size = kDefaultFontSize;
    std::uint16_t grid_cols = 100;  // the grid size last applied to the parser
    std::uint16_t grid_rows = 30;
    bool dragging = false;  // a selection drag with the primary button goes on
    // Where the view's delayed repaints go (autoscroll, find refresh); the shell sets the
    // window's handle.
    GuiHandle repaint;
    // Output that arrived but waits for the next frame (a frame feeds a bounded amount).
    std::vector<std::uint8_t> held_output;
};

// Runs the server's bytes through the parser, in order; partial sequences carry over. Returns
// the view to the live screen and drops the selection, unless a selection drag goes on.
// Returns the parser's replies to queries in the bytes, for the server (empty when none).
std::string feed_output(TerminalState& term, std::span<const std::uint8_t> bytes);

// Draws the terminal into the space the current ImGui window offers and handles its input;
// only when interactive does it take the keyboard focus and turn keys and pastes into bytes.
// Several views in one window need their own ImGui id scope (PushID per tab).
TerminalInput terminal_view(TerminalState& term, bool interactive);

// Sets the parser's scrollback offset to the smaller of scroll_offset and its scrollback rows.
void apply_scroll_offset(TerminalState& term);

// The clipboard text of the selection: rows joined by CR LF, soft-wrapped rows joined without
// a break; none when nothing or only white space is selected.
std::optional<std::string> selection_text(const TerminalState& term);

// The text of the cells [first_col, last_col] of an absolute row: blanks between characters
// kept, trailing empty cells dropped, the second half of a wide character skipped.
std::string row_text(const VtParser& parser, std::uint64_t abs_row, std::uint16_t first_col,
                     std::uint16_t last_col);

// The find bar's counter: "{current}/{count}", the count alone with no current match, "no
// matches" for a query without any, empty for an empty query.
std::string find_counter_text(const FindState& find);

// Opens the find bar (or keeps it open) and asks for the focus of its query box.
void open_find_bar(TerminalState& term);

// Rebuilds the find matches from the whole history of the active screen and chooses the
// current one; with jump it also scrolls it into view.
void refresh_find_matches(TerminalState& term, bool jump);

enum class FindDirection : std::uint8_t { None, Previous, Next };
// Moves the current match (wrapping around) and scrolls it into view.
void find_step(TerminalState& term, FindDirection dir);

}  // namespace tav
