#pragma once
// Deterministic terminal output streams for the terminal benchmarks: CR LF lines of plain
// text, of ls-like SGR-coloured names, and of random UTF-8 with wide characters.

#include <cstdint>
#include <random>
#include <string>

#include "base/unicode.hpp"

namespace tav::bench {

inline constexpr std::size_t kStreamBytes = 4 << 20;

inline std::string plain_stream() {
    std::mt19937 rng(1);
    static const char* words[] = {"server",   "restart",     "kernel",   "eth0",
                                  "mounted",  "ok",          "warning:", "/var/log/syslog",
                                  "12:04:33", "systemd[1]:", "Started",  "session",
                                  "of",       "user",        "root.",    "[",
                                  "]"};
    std::string s;
    while (s.size() < kStreamBytes) {
        const int len = 60 + int(rng() % 60);
        std::string line;
        while (int(line.size()) < len) {
            line += words[rng() % std::size(words)];
            line += ' ';
        }
        s += line + "\r\n";
    }
    return s;
}

inline std::string sgr_stream() {
    std::mt19937 rng(2);
    static const char* colours[] = {"01;34",    "01;32",    "00",    "01;36",
                                    "40;33;01", "38;5;208", "01;35", "38;2;200;80;10"};
    static const char* names[] = {"bin",         "deploy.sh", "notes.txt", "lib64",    "core",
                                  "archive.tgz", "src",       "README.md", "Makefile", "photo.jpg"};
    std::string s;
    while (s.size() < kStreamBytes) {
        std::string line;
        for (int i = 0; i < 6; ++i) {
            line += "\x1b[0m\x1b[";
            line += colours[rng() % std::size(colours)];
            line += 'm';
            line += names[rng() % std::size(names)];
            line += "\x1b[0m  ";
        }
        s += line + "\r\n";
    }
    return s;
}

inline std::string utf8_stream() {
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < kStreamBytes) {
        int width = 0;
        const int len = 40 + int(rng() % 60);
        while (width < len) {
            const unsigned kind = rng() % 10;
            if (kind < 4) {
                s += char('a' + rng() % 26);
                ++width;
            } else if (kind < 5) {
                s += ' ';
                ++width;
            } else if (kind < 6) {
                append_utf8(s, 0xC0 + rng() % 0x40);  // Latin-1 letters
                ++width;
            } else if (kind < 7) {
                append_utf8(s, 0x410 + rng() % 0x40);  // Cyrillic
                ++width;
            } else if (kind < 9) {
                append_utf8(s, 0x4E00 + rng() % 0x5000);  // CJK, two columns wide
                width += 2;
            } else {
                append_utf8(s, 0x1F600 + rng() % 0x40);  // emoji, two columns wide
                width += 2;
            }
            if (rng() % 40 == 0) append_utf8(s, 0x301);  // a combining mark
        }
        s += "\r\n";
    }
    return s;
}

// Text with an accent (a combining mark) on every letter, 400 KB of it.
inline std::string accented_stream() {
    std::mt19937 rng(4);
    std::string s;
    while (s.size() < (400u << 10)) {
        const int len = 40 + int(rng() % 60);
        for (int i = 0; i < len; ++i) {
            s += char('a' + rng() % 26);
            append_utf8(s, 0x300 + rng() % 0x30);
        }
        s += "\r\n";
    }
    return s;
}

// Plain text as long as the accented stream.
inline std::string plain_like_accented() {
    return plain_stream().substr(0, accented_stream().size());
}

}  // namespace tav::bench
