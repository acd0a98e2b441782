// The central area in headless frames: the strip's clicks, the split panes and their splitter,
// what a tab shows by its state, the order of terminal input and resize, and the place of an
// embedded remote desktop's window.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/central_panel.hpp"
#include "gui/fonts.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

class Central : public UiDriver {
  protected:
    Central() { start(); }

    std::string id_key(const char* prefix, std::uint64_t id) { return prefix + std::to_string(id); }
    // Opens a tab whose shell is up.
    std::uint64_t connected_tab(const std::string& name,
                                TabPlacement placement = TabPlacement::Append,
                                std::uint64_t target = 0) {
        Tab& t = open_tab(name, placement, target);
        t.status = TabStatus::connected();
        return t.id;
    }
    std::vector<SshCommand> commands(std::uint64_t id) {
        std::vector<SshCommand> out;
        SshCommand cmd;
        while (peer(id).commands.try_recv(cmd) == RecvStatus::Value) out.push_back(cmd);
        return out;
    }
};

TEST_F(Central, WithoutTabsTheHintFillsTheArea) {
    step();
    ASSERT_TRUE(drawn("central/hint"));
    const ImRect hint = *rect("central/hint");
    // The whole central panel inside its 8-point margin.
    EXPECT_EQ(hint.Min.x, 260.0f + 8.0f);
    EXPECT_GT(hint.GetHeight(), 500.0f);
    EXPECT_TRUE(drawn("toolbar/help"));
    EXPECT_FALSE(drawn("strip/new"));
}

TEST_F(Central, StripClicksSelectAndCloseWhereCloseWinsAndMiddleClosesAPair) {
    const std::uint64_t a = connected_tab("a");
    const std::uint64_t b = connected_tab("b", TabPlacement::Split, a);
    const std::uint64_t c = connected_tab("c");
    step();
    // A pair has one entry; the right tab has none.
    EXPECT_TRUE(drawn(id_key("tab/", a)));
    EXPECT_FALSE(drawn(id_key("tab/", b)));
    EXPECT_TRUE(drawn(id_key("tab/", c)));
    // Entries lie side by side, 26 high.
    EXPECT_EQ(rect(id_key("tab/", a))->GetHeight(), 26.0f);
    EXPECT_LT(rect(id_key("tab/", a))->Max.x, rect(id_key("tab/", c))->Min.x);

    click(id_key("tab/", a));
    EXPECT_EQ(app().active_tab, 0u);
    click(id_key("tab/", c));
    EXPECT_EQ(app().active_tab, 2u);

    // A middle click on the pair's entry closes both of its tabs.
    click(id_key("tab/", a), ImGuiMouseButton_Middle);
    step();
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].id, c);
    EXPECT_EQ(peer(a).take_closes(), 1);
    EXPECT_EQ(peer(b).take_closes(), 1);

    // The close mark closes rather than selects.
    const std::uint64_t d = connected_tab("d");
    app().active_tab = 1;
    step();
    click(id_key("tab_close/", c));
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].id, d);
}

TEST_F(Central, TheSplitterStopsAtATenthOfTheWidthFromEitherClamp) {
    const std::uint64_t a = connected_tab("a");
    connected_tab("b", TabPlacement::Split, a);
    step();
    const ImRect left = *rect(id_key("pane/", a));
    const ImRect splitter = *rect("central/splitter");
    EXPECT_EQ(splitter.GetWidth(), 6.0f);
    EXPECT_EQ(splitter.Min.x, left.Max.x);

    drag(splitter.GetCenter(), ImVec2(0.0f, splitter.GetCenter().y));
    EXPECT_FLOAT_EQ(tab_by_id(a)->split_fraction, 0.2f);
    step();
    const float width = rect(id_key("pane/", a))->GetWidth() + 6.0f +
                        rect(id_key("pane/", app().tabs[1].id))->GetWidth();
    EXPECT_FLOAT_EQ(rect(id_key("pane/", a))->GetWidth(), std::round((width - 6.0f) * 0.2f));

    drag(rect("central/splitter")->GetCenter(), ImVec2(1179.0f, splitter.GetCenter().y), 8);
    EXPECT_FLOAT_EQ(tab_by_id(a)->split_fraction, 0.8f);
    // A small drag moves by its share of the width.
    step();
    const ImVec2 from = rect("central/splitter")->GetCenter();
    drag(from, ImVec2(from.x - width * 0.1f, from.y), 2);
    EXPECT_NEAR(tab_by_id(a)->split_fraction, 0.7f, 0.002f);
}

TEST_F(Central, APressInAPaneMakesItsTabActiveAndThePairStaysShown) {
    const std::uint64_t a = connected_tab("a");
    const std::uint64_t b = connected_tab("b", TabPlacement::Split, a);
    app().active_tab = 0;
    step();
    const ImRect right = *rect(id_key("pane/", b));
    click(ImVec2(right.GetCenter().x, right.Max.y - 20.0f));
    EXPECT_EQ(app().active_tab, 1u);
    step();
    // The pair's entry is still the one shown, both panes are there.
    EXPECT_EQ(shown_tab_index(app()), 0u);
    EXPECT_TRUE(drawn(id_key("tab/", a)));
    EXPECT_TRUE(drawn(id_key("pane/", a)));
    EXPECT_TRUE(drawn(id_key("pane/", b)));

    const ImRect left = *rect(id_key("pane/", a));
    click(ImVec2(left.GetCenter().x, left.Max.y - 20.0f));
    EXPECT_EQ(app().active_tab, 0u);

    // The pane's Close closes that pane only.
    click(id_key("pane_close/", b));
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].id, a);
    EXPECT_FALSE(app().tabs[0].partner);
    EXPECT_EQ(peer(b).take_closes(), 1);
    EXPECT_EQ(peer(a).take_closes(), 0);
}

TEST_F(Central, TypedBytesGoOutBeforeTheNewSize) {
    const std::uint64_t id = connected_tab("t");
    step();
    // The first frame measures the grid.
    auto first = commands(id);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ssh_cmd::Resize>(first[0]));
    const auto size = std::get<ssh_cmd::Resize>(first[0]);
    EXPECT_EQ(tab_by_id(id)->last_grid, (GridSize{size.cols, size.rows}));

    // A key and a smaller window in the same frame.
    ImGui::GetIO().DisplaySize = ImVec2(1000.0f, 700.0f);
    type("x");
    auto both = commands(id);
    ASSERT_EQ(both.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<ssh_cmd::Input>(both[0]));
    EXPECT_EQ(std::get<ssh_cmd::Input>(both[0]).bytes, (std::vector<std::uint8_t>{'x'}));
    ASSERT_TRUE(std::holds_alternative<ssh_cmd::Resize>(both[1]));
    EXPECT_LT(std::get<ssh_cmd::Resize>(both[1]).cols, size.cols);

    // An unchanged size is not sent again; without focus (a dialog open) nothing is typed.
    step();
    EXPECT_TRUE(commands(id).empty());
    app().about_open = true;
    type("y");
    EXPECT_TRUE(commands(id).empty());
}

TEST_F(Central, AClosedTabShowsReconnectAndAConnectingTabNoTerminal) {
    const std::uint64_t id = connected_tab("t");
    step();
    (void)commands(id);
    tab_by_id(id)->status = TabStatus::closed("Session closed.");
    step();
    ASSERT_TRUE(drawn(id_key("reconnect/", id)));
    // The last screen stays, without keyboard input.
    type("z");
    for (const auto& c : commands(id)) EXPECT_FALSE(std::holds_alternative<ssh_cmd::Input>(c));

    click(id_key("reconnect/", id));
    // The frame carried the request out: the same tab id connects again once the keyring
    // has been asked for a stored password.
    wait_for_connects(app(), gui);
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].id, id);
    EXPECT_TRUE(app().tabs[0].status.is_connecting());
    EXPECT_FALSE(app().pending_reconnect);
    // The new connection to a closed port fails at once: a link whose far end stays quiet
    // keeps the tab connecting for the next frame.
    auto [link, quiet] = make_test_link();
    app().tabs[0].link = std::move(link);
    step();
    EXPECT_FALSE(drawn(id_key("reconnect/", id)));
}

TEST_F(Central, TheContextMenuSplitsAndUnsplits) {
    const std::uint64_t a = connected_tab("a");
    const std::uint64_t b = connected_tab("b");
    step();
    click(id_key("tab/", a), ImGuiMouseButton_Right);
    ASSERT_TRUE(drawn("ctx/split_with"));
    move(centre("ctx/split_with"));
    step();
    ASSERT_TRUE(drawn(id_key("ctx/with/", b)));
    click(id_key("ctx/with/", b));
    EXPECT_EQ(tab_by_id(a)->partner, std::optional<std::uint64_t>(b));
    EXPECT_EQ(app().active_tab, 0u);
    step();
    EXPECT_FALSE(drawn("ctx/split_with"));
    EXPECT_FALSE(drawn(id_key("tab/", b)));

    click(id_key("tab/", a), ImGuiMouseButton_Right);
    ASSERT_TRUE(drawn("ctx/unsplit"));
    EXPECT_FALSE(drawn("ctx/split_new"));
    click("ctx/unsplit");
    EXPECT_FALSE(tab_by_id(a)->partner);
    step();
    EXPECT_TRUE(drawn(id_key("tab/", b)));

    // "Split" opens the session again as the right pane.
    click(id_key("tab/", b), ImGuiMouseButton_Right);
    click("ctx/split_new");
    wait_for_connects(app(), gui);
    ASSERT_EQ(app().tabs.size(), 3u);
    EXPECT_EQ(tab_by_id(b)->partner, std::optional<std::uint64_t>(app().tabs[2].id));
    EXPECT_EQ(app().tabs[2].session.host, tab_by_id(b)->session.host);
}

// A partner that names no tab is no split: the plain title, the tab alone, and its menu
// still offers to unsplit.
TEST_F(Central, APartnerNamingNoTabIsNoSplit) {
    const std::uint64_t a = connected_tab("same");
    const std::uint64_t b = connected_tab("same");
    tab_by_id(a)->partner = 987654321u;
    app().active_tab = 0;
    step();
    EXPECT_EQ(shown_tab_index(app()), 0u);
    EXPECT_TRUE(drawn(id_key("tab/", b)));
    EXPECT_EQ(rect(id_key("tab/", a))->GetWidth(), rect(id_key("tab/", b))->GetWidth());
    EXPECT_FALSE(drawn("central/splitter"));
    EXPECT_FALSE(drawn(id_key("pane/", a)));
    // The tab alone has the keyboard.
    (void)commands(a);
    type("q");
    const auto sent = commands(a);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::holds_alternative<ssh_cmd::Input>(sent.front()));

    click(id_key("tab/", a), ImGuiMouseButton_Right);
    EXPECT_TRUE(drawn("ctx/unsplit"));
    EXPECT_FALSE(drawn("ctx/split_new"));
    click("ctx/unsplit");
    EXPECT_FALSE(tab_by_id(a)->partner);
}

// A pair's entry carries both titles, so it is wider than its left tab's own title.
TEST_F(Central, APairsEntryNamesBothTabs) {
    const std::uint64_t a = connected_tab("left");
    const std::uint64_t b = connected_tab("right", TabPlacement::Split, a);
    step();
    const float paired = rect(id_key("tab/", a))->GetWidth();
    tab_by_id(a)->partner.reset();
    step();
    ImFont* font = gui::ui_font(13.0f);
    const float sep = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "left | right").x -
                      font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "left").x;
    EXPECT_FLOAT_EQ(paired, rect(id_key("tab/", a))->GetWidth() + sep);
    EXPECT_TRUE(drawn(id_key("tab/", b)));
}

// An active index past the end is read as the last tab.
TEST_F(Central, AnActiveTabPastTheEndShowsTheLastTab) {
    connected_tab("a");
    const std::uint64_t b = connected_tab("b");
    app().active_tab = 7;
    step();
    EXPECT_EQ(shown_tab_index(app()), 1u);
    (void)commands(b);
    type("k");
    const auto sent = commands(b);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::holds_alternative<ssh_cmd::Input>(sent.front()));
}

// "Split with" offers only plain SSH tabs that are in no pair.
TEST_F(Central, SplitWithOffersOnlyPlainSshTabsOutsidePairs) {
    const std::uint64_t a = connected_tab("a");
    connected_tab("a2", TabPlacement::Split, a);
    const std::uint64_t c = connected_tab("c");
    Tab& rdp = open_tab("desk");
    rdp.session.protocol = SessionProtocol::Rdp;
    const std::uint64_t d = rdp.id;
    step();
    click(id_key("tab/", c), ImGuiMouseButton_Right);
    ASSERT_TRUE(drawn("ctx/split_with"));
    move(centre("ctx/split_with"));
    step();
    EXPECT_TRUE(keys_from_top("ctx/with/").empty());

    const std::uint64_t e = connected_tab("e");
    away();
    step();
    click(id_key("tab/", c), ImGuiMouseButton_Right);
    move(centre("ctx/split_with"));
    step();
    EXPECT_EQ(keys_from_top("ctx/with/"), (std::vector<std::string>{id_key("ctx/with/", e)}));
    // A Remote Desktop tab has no context menu.
    click(ImVec2(700.0f, 500.0f));
    step();
    ASSERT_FALSE(drawn("ctx/split_new"));
    click(id_key("tab/", d), ImGuiMouseButton_Right);
    step();
    EXPECT_FALSE(drawn("ctx/split_new"));
    click(id_key("tab/", c), ImGuiMouseButton_Right);
    step();
    EXPECT_TRUE(drawn("ctx/split_new"));
}

TEST_F(Central, TheNewSessionMenuReplacesTheEditor) {
    connected_tab("a");
    step();
    app().editor =
        SessionEditorState{key_session("being edited"), Secret("secret"), std::nullopt, true};
    click("strip/new");
    ASSERT_TRUE(drawn("strip/new_rdp"));
    click("strip/new_rdp");
    ASSERT_TRUE(app().editor);
    const SessionEditorState& e = *app().editor;
    EXPECT_EQ(e.session.protocol, SessionProtocol::Rdp);
    EXPECT_EQ(e.session.port, 3389);
    EXPECT_EQ(e.session.name, "");
    EXPECT_EQ(e.session.id.size(), 36u);
    EXPECT_EQ(e.session.rdp_width, 1920u);
    EXPECT_EQ(e.session.rdp_height, 1080u);
    EXPECT_TRUE(e.session.rdp_embedded);
    EXPECT_FALSE(e.session.rdp_store_credential);
    EXPECT_EQ(e.password, "");
    EXPECT_FALSE(e.editing);
    EXPECT_FALSE(e.source);
    step();
    EXPECT_FALSE(drawn("strip/new_rdp"));
}

TEST(RdpWindow, PlacementFollowsTheAreaAndHidesWhileCovered) {
    using K = RdpWindowStep::Kind;
    const RdpPlacement area{536, 230, 1800, 1000};
    RdpHost host;
    // Hidden and uncovered: placed and shown.
    EXPECT_EQ(place_rdp_window(host, false, area), (RdpWindowStep{K::Place, area}));
    EXPECT_TRUE(host.shown);
    EXPECT_EQ(host.last_placement, area);
    // Unchanged: nothing to do.
    EXPECT_EQ(place_rdp_window(host, false, area), RdpWindowStep{});
    // Covered: hidden once.
    EXPECT_EQ(place_rdp_window(host, true, area).kind, K::Hide);
    EXPECT_FALSE(host.shown);
    EXPECT_EQ(place_rdp_window(host, true, area), RdpWindowStep{});
    // Uncovered again: shown at the same place, because a hidden window never counts as placed.
    EXPECT_EQ(place_rdp_window(host, false, area), (RdpWindowStep{K::Place, area}));
    // A moved area moves it; an empty one gives a 1 x 1 window but keeps the area as placed.
    const RdpPlacement moved{600, 230, 1700, 1000};
    EXPECT_EQ(place_rdp_window(host, false, moved), (RdpWindowStep{K::Place, moved}));
    const RdpPlacement empty{600, 230, 0, -3};
    EXPECT_EQ(place_rdp_window(host, false, empty),
              (RdpWindowStep{K::Place, RdpPlacement{600, 230, 1, 1}}));
    EXPECT_EQ(host.last_placement, empty);
}

TEST(RdpWindow, PhysicalPixelsRoundAndSaturate) {
    struct Case {
        float points, scale;
        std::int32_t pixels;
    };
    const Case cases[] = {
        {100.0f, 1.0f, 100},
        {100.25f, 2.0f, 201},
        {10.5f, 1.0f, 11},
        {-10.5f, 1.0f, -11},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0},
        {3e9f, 1.0f, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<float>::infinity(), 1.0f, std::numeric_limits<std::int32_t>::max()},
        {-3e9f, 1.0f, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(to_physical(c.points, c.scale), c.pixels) << c.points;
}

TEST_F(Central, AnRdpTabHidesItsWindowWhileADialogIsOpenAndComesBackInPlace) {
    open_tab("desk").rdp = std::make_unique<RdpHost>();
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(2.0f, 2.0f);
    step();
    RdpHost& host = *app().tabs[0].rdp;
    ASSERT_TRUE(host.shown);
    const RdpPlacement placed = host.last_placement;
    EXPECT_EQ(placed.width, std::int32_t(app().pane_size.width));
    EXPECT_EQ(placed.height, std::int32_t(app().pane_size.height));
    // The free area starts right of the side panel and its margin, in physical pixels.
    EXPECT_EQ(placed.x, (260 + 8) * 2);
    EXPECT_GT(placed.width, 2 * 800);

    app().about_open = true;
    step();
    EXPECT_FALSE(host.shown);
    app().about_open = false;
    step();
    EXPECT_TRUE(host.shown);
    EXPECT_EQ(host.last_placement, placed);
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
}

}  // namespace
}  // namespace tav::test
