#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "updater/update_views.hpp"

namespace tav {
namespace {

struct LanguageGuard {
    Language saved = current_language();
    ~LanguageGuard() { set_language(saved); }
};

// The items as lines: "label:…", "busy:…", "button:…" (with "[off]" when disabled and
// "{tooltip}"), "space:N", "changelog".
std::vector<std::string> lines(const std::vector<UpdateViewItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) {
        switch (i.kind) {
            case UpdateViewItem::Label:
                out.push_back("label:" + i.text);
                break;
            case UpdateViewItem::Busy:
                out.push_back("busy:" + i.text);
                break;
            case UpdateViewItem::Button:
                out.push_back("button:" + i.text + (i.enabled ? "" : "[off]") +
                              (i.tooltip.empty() ? "" : "{" + i.tooltip + "}"));
                break;
            case UpdateViewItem::Space:
                out.push_back("space:" + std::to_string(int(i.points)));
                break;
            case UpdateViewItem::Changelog:
                out.push_back("changelog");
                break;
        }
    }
    return out;
}

const std::vector<Notes> kNotes{{"1.2.0", {"Faster", "Fixed"}, {"Lebih cepat", "Diperbaiki"}}};

TEST(UpdateBanner, RowForEachState) {
    LanguageGuard guard;
    set_language(Language::English);
    using V = std::vector<std::string>;
    struct Case {
        UpdateState state;
        std::vector<Notes> notes;
        std::size_t sessions;
        V row;
    };
    const Case cases[] = {
        {update_state::Idle{}, kNotes, 0, {}},
        {update_state::Available{"1.2.0"},
         {},
         0,
         {"label:Tavorine 1.2.0 is available (you have 1.1.20). The portable version does not "
          "update itself.",
          "button:Open the download page", "button:Later"}},
        {update_state::Downloading{"1.2.0"},
         kNotes,
         0,
         {"busy:Downloading Tavorine 1.2.0…", "button:What's new", "button:Later"}},
        {update_state::Ready{"1.2.0", "/tmp/x"},
         kNotes,
         2,
         {"label:Tavorine 1.2.0 is ready to install.",
          "button:Update now{Tavorine closes and opens again; the 2 open session(s) will be "
          "disconnected.}",
          "button:What's new", "button:Later"}},
        {update_state::Ready{"1.2.0", "/tmp/x"},
         {},
         0,
         {"label:Tavorine 1.2.0 is ready to install.",
          "button:Update now{Tavorine closes and opens again.}", "button:Later"}},
        {update_state::Blocked{"1.2.0"},
         {},
         0,
         {"label:Tavorine 1.2.0 is available, but the system's security policy refuses to run "
          "its installer because it is not yet digitally signed. Tavorine 1.1.20 keeps working "
          "as usual.",
          "button:Later"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(banner_items(c.state, c.notes, c.sessions)), c.row);

    set_language(Language::Indonesian);
    EXPECT_EQ(lines(banner_items(update_state::Downloading{"1.2.0"}, kNotes, 0)),
              (V{"busy:Mengunduh Tavorine 1.2.0…", "button:Apa yang baru", "button:Nanti"}));
}

TEST(UpdateWindow, ContentForEachState) {
    LanguageGuard guard;
    set_language(Language::English);
    using V = std::vector<std::string>;
    const V head{"label:Tavorine 1.2.0 is available", "label:You have version 1.1.20.", "space:8"};
    auto with = [&](V tail, bool log) {
        V v = head;
        if (log) {
            v.push_back("label:What's new");
            v.push_back("changelog");
        }
        v.push_back("space:10");
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    struct Case {
        UpdateState state;
        bool started, checking;
        std::optional<std::string> notice;
        std::vector<Notes> notes;
        V content;
    };
    const Case cases[] = {
        {update_state::Idle{}, false, true, "old", {}, {"busy:Checking for updates…"}},
        {update_state::Idle{},
         false,
         false,
         "Tavorine 1.1.20 is the latest version.",
         {},
         {"label:Tavorine 1.1.20 is the latest version."}},
        {update_state::Idle{}, false, false, std::nullopt, kNotes, {}},
        {update_state::Downloading{"1.2.0"}, false, false, std::nullopt, kNotes,
         with({"busy:Downloading the update…"}, true)},
        {update_state::Ready{"1.2.0", "/x"},
         false,
         false,
         std::nullopt,
         {},
         with({"button:Update now", "label:Tavorine closes and opens again.",
               "label:The system asks for administrator permission."},
              false)},
        {update_state::Ready{"1.2.0", "/x"},
         true,
         false,
         std::nullopt,
         {},
         with({"button:Update now[off]", "label:Tavorine closes and opens again.",
               "label:The system asks for administrator permission."},
              false)},
        {update_state::Blocked{"1.2.0"},
         false,
         false,
         std::nullopt,
         {},
         with({"label:The system's security policy refuses the installer because it is not yet "
               "digitally signed."},
              false)},
        {update_state::Available{"1.2.0"}, false, false, std::nullopt, kNotes,
         with({"button:Open the download page",
               "label:This copy is portable: download the new version from the website."},
              true)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines(update_window_items(c.state, c.started, c.notes, c.checking, c.notice, 0)),
                  c.content);
    }
}

TEST(UpdateWindow, ChangeLogInTheCurrentLanguage) {
    LanguageGuard guard;
    const std::vector<Notes> notes{{"1.2.0", {"Faster"}, {"Lebih cepat"}},
                                   {"1.1.21", {"A", "B"}, {"C", "D"}}};
    set_language(Language::English);
    EXPECT_EQ(
        lines(changelog_items(notes)),
        (std::vector<std::string>{"space:4", "label:Version 1.2.0", "label:•  Faster", "space:4",
                                  "label:Version 1.1.21", "label:•  A", "label:•  B"}));
    set_language(Language::Indonesian);
    EXPECT_EQ(lines(changelog_items(notes))[1], "label:Versi 1.2.0");
    EXPECT_EQ(lines(changelog_items(notes))[2], "label:•  Lebih cepat");
    EXPECT_EQ(lines(update_window_items(update_state::Available{"1.2.0"}, false, notes, false,
                                        std::nullopt, 0))[3],
              "label:Yang baru");
    EXPECT_EQ(restart_note(3),
              "Tavorine akan ditutup dan dibuka lagi; 3 sesi yang terbuka akan terputus.");
}

}  // namespace
}  // namespace tav
