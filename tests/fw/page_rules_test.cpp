#include "page_rules.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <url/url.hpp>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::string_view game = "https://play.kestrova.com/table/7";

TEST(page_rules, a_navigation_hook_that_throws_cancels) {
    auto const target = url::parse("https://play.kestrova.com/next");
    ASSERT_TRUE(target);
    struct {
        char const* name;
        fw::navigation_hook hook;
        bool allowed;
    } const cases[] = {
        {"no hook", nullptr, true},
        {"a hook that lets it through", [](url::url const&) { return true; }, true},
        {"a hook that cancels", [](url::url const&) { return false; }, false},
        {"a hook that throws", [](url::url const&) -> bool { throw std::runtime_error("broken"); }, false},
        {"a hook that throws something else", [](url::url const&) -> bool { throw 7; }, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fw::window_options options;
        options.on_navigation = c.hook;
        EXPECT_EQ(fw::navigation_allowed(options, *target), c.allowed);
    }
}

TEST(page_rules, only_the_top_documents_origin_may_open_a_dialog) {
    struct {
        std::string_view caller;
        std::string_view top;
        bool allowed;
    } const cases[] = {
        {game, game, true},
        {"https://play.kestrova.com/frame?x=1#y", game, true},
        {"https://ads.example.net/frame", game, false},
        // Another port, scheme or host is another origin.
        {"https://play.kestrova.com:8443/", game, false},
        {"http://play.kestrova.com/", game, false},
        {"https://kestrova.com/", game, false},
        // The engine names a script-made frame and a srcdoc frame by their address, whose origin is opaque:
        // refused, whoever made them, and so is a sandboxed or data: document.
        {"about:blank", game, false},
        {"about:srcdoc", game, false},
        {"data:text/html,<script>alert(1)</script>", game, false},
        {"about:blank", "about:blank", false},
        {"null", "null", false},
        // A blob: document has the origin that made it.
        {"blob:https://play.kestrova.com/7d1f", game, true},
        {"blob:https://ads.example.net/7d1f", game, false},
        {"", game, false},
        {"not an address", game, false},
        {game, "", false},
        {"http://app.localhost/index.html", "http://app.localhost/", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " over " + std::string(c.top));
        EXPECT_EQ(fw::may_open_dialog(c.caller, c.top), c.allowed);
    }
}

TEST(page_rules, a_document_shows_a_few_dialogs_until_another_commits) {
    using limit = fw::dialog_limit;
    using kind = limit::kind;
    constexpr auto show = limit::verdict::show;
    constexpr auto dismiss = limit::verdict::dismiss;
    constexpr auto leave = limit::verdict::leave;
    struct step {
        std::string_view caller; // empty: another document commits
        kind what = kind::alert;
        limit::verdict expected = show;
    };
    constexpr std::string_view stranger = "about:blank";
    struct {
        char const* name;
        std::vector<step> steps;
    } const cases[] = {
        {"a loop shows three",
         {{game},
          {game, kind::confirm},
          {game, kind::prompt},
          {game, kind::alert, dismiss},
          {game, kind::prompt, dismiss}}},
        // A question about leaving that does not show lets the player leave.
        {"past the limit, leaving is let through",
         {{game}, {game}, {game}, {game, kind::leave_page, leave}, {game, kind::confirm, dismiss}}},
        {"the next document shows three again",
         {{game},
          {game},
          {game},
          {game, kind::alert, dismiss},
          {""},
          {game},
          {game},
          {game},
          {game, kind::alert, dismiss}}},
        // A stranger's dialogs never show, and spend none of the document's.
        {"strangers",
         {{stranger, kind::prompt, dismiss},
          {"https://ads.example.net/", kind::alert, dismiss},
          {stranger, kind::leave_page, leave},
          {stranger, kind::confirm, dismiss},
          {game},
          {game},
          {game},
          {game, kind::alert, dismiss}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        limit dialogs;
        for (auto const& s : c.steps) {
            if (s.caller.empty())
                dialogs.document_committed();
            else
                EXPECT_EQ(dialogs.opening(s.what, s.caller, game), s.expected) << s.caller;
        }
    }
    // The count knows no time: how long the player reads a dialog, or waits between two, never matters.
    static_assert(limit::max_dialogs_per_document == 3);
}

TEST(page_rules, an_unresponsive_renderer_is_given_up_only_after_the_grace) {
    using verdict = fw::hang_grace::verdict;
    using clock = fw::hang_grace::clock;
    static_assert(fw::hang_grace::grace == 15s);
    static_assert(fw::hang_grace::report_every < fw::hang_grace::report_gap);
    clock::time_point const t0{};
    struct step {
        clock::duration at;
        verdict expected;
        bool answered_before = false;
    };
    struct {
        char const* name;
        std::vector<step> steps;
    } const cases[] = {
        {"the first report waits", {{0s, verdict::wait}}},
        {"reports every few seconds, then the grace is over",
         {{0s, verdict::wait},
          {3s, verdict::wait},
          {6s, verdict::wait},
          {9s, verdict::wait},
          {12s, verdict::wait},
          {14s, verdict::wait},
          {15s, verdict::give_up}}},
        // Reports far apart are two short hangs, not one long one.
        {"two hangs a minute apart", {{0s, verdict::wait}, {5s, verdict::wait}, {65s, verdict::wait}}},
        {"a gap just past the limit",
         {{0s, verdict::wait}, {10s, verdict::wait}, {21s, verdict::wait}, {30s, verdict::wait}}},
        {"the renderer answers in between",
         {{0s, verdict::wait}, {5s, verdict::wait}, {10s, verdict::wait}, {15s, verdict::wait, true}}},
        {"a hang after an answer counts from its own start",
         {{0s, verdict::wait},
          {3s, verdict::wait, true},
          {6s, verdict::wait},
          {12s, verdict::wait},
          {17s, verdict::wait},
          {18s, verdict::give_up}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fw::hang_grace hang;
        for (auto const& s : c.steps) {
            if (s.answered_before)
                hang.answered();
            EXPECT_EQ(hang.unresponsive(t0 + s.at), s.expected);
        }
    }
}

TEST(page_rules, one_full_screen_state_each_end_undoes_what_it_took) {
    using fs = fw::full_screen;
    enum class event { page_enters, page_leaves, f11, escape };
    struct step {
        event what;
        fs::change expected;
    };
    fs::change const nothing{};
    fs::change const window_on{.window = true};
    fs::change const window_off{.window = false};
    fs::change const both_off{.leave_page = true, .window = false};
    fs::change const not_ours{.taken = false, .window = {}};
    struct {
        char const* name;
        std::vector<step> steps;
        bool window_full_after;
    } const cases[] = {
        {"the page enters and leaves",
         {{event::page_enters, window_on}, {event::page_leaves, window_off}},
         false},
        {"Escape during the page's full screen ends both",
         {{event::page_enters, window_on}, {event::escape, both_off}, {event::page_leaves, nothing}},
         false},
        {"F11 during the page's full screen ends both",
         {{event::page_enters, window_on}, {event::f11, both_off}, {event::page_leaves, nothing}},
         false},
        // The page's leaving comes late, after the player has taken the window full screen again.
        {"element, F11, F11, then the element leaves",
         {{event::page_enters, window_on},
          {event::f11, both_off},
          {event::f11, window_on},
          {event::page_leaves, nothing}},
         true},
        {"the player's full screen first: the page leaving keeps it",
         {{event::f11, window_on}, {event::page_enters, nothing}, {event::page_leaves, nothing}},
         true},
        {"the player's full screen first: Escape during the page's ends both",
         {{event::f11, window_on}, {event::page_enters, nothing}, {event::escape, both_off}},
         false},
        {"F11 toggles, Escape leaves",
         {{event::f11, window_on},
          {event::f11, window_off},
          {event::f11, window_on},
          {event::escape, window_off}},
         false},
        {"Escape with nothing full screen is the page's",
         {{event::escape, not_ours}, {event::escape, not_ours}},
         false},
        {"the page enters again after the player ended it",
         {{event::page_enters, window_on}, {event::escape, both_off}, {event::page_enters, window_on}},
         true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs state;
        for (auto const& s : c.steps) {
            fs::change got;
            switch (s.what) {
            case event::page_enters:
                got = state.page_entered();
                break;
            case event::page_leaves:
                got = state.page_left();
                break;
            case event::f11:
                got = state.pressed(fs::key::f11);
                break;
            case event::escape:
                got = state.pressed(fs::key::escape);
                break;
            }
            EXPECT_EQ(got, s.expected) << "step " << static_cast<int>(&s - c.steps.data());
        }
        EXPECT_EQ(state.window_full(), c.window_full_after);
    }
}

} // namespace
