#pragma once
// Small text helpers of the importers: the lines of a file, and plain replacement.

#include <string>
#include <string_view>

namespace tav {

// The lines of a text, without their "\n" or "\r\n" ends; no empty line after a last "\n".
//
//     TextLines lines(text);
//     for (std::string_view line; lines.next(line);) ...
class TextLines {
  public:
    explicit TextLines(std::string_view text) : text_(text) {}

    // The next line; false once the text is used up.
    bool next(std::string_view& line) {
        if (start_ >= text_.size()) return false;
        std::size_t nl = text_.find('\n', start_);
        if (nl == std::string_view::npos) nl = text_.size();
        line = text_.substr(start_, nl - start_);
        start_ = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t start_ = 0;
};

// `s` with every `from` (not empty) replaced by `to`, left to right.
inline std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

}  // namespace tav
