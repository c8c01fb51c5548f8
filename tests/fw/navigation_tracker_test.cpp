#include "navigation_tracker.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using fw::allowed_target;
using fw::announcements;
using fw::hook_navigation;
using fw::navigation_tracker;
using namespace std::chrono_literals;

announcements::clock::time_point const t0{};

TEST(announcements, an_announcement_is_taken_once_with_every_older_one) {
    announcements announced;
    announced.add("https://a.example/1", t0);
    announced.add("https://a.example/2", t0);
    announced.add("https://a.example/3", t0);
    EXPECT_TRUE(announced.take("https://a.example/2", t0));
    EXPECT_FALSE(announced.take("https://a.example/1", t0)); // older: forgotten with it
    EXPECT_FALSE(announced.take("https://a.example/2", t0)); // taken
    EXPECT_TRUE(announced.take("https://a.example/3", t0));
    EXPECT_FALSE(announced.take("https://a.example/4", t0));
}

TEST(announcements, keeps_the_newest_up_to_its_capacity) {
    announcements announced;
    for (std::size_t i = 0; i < announcements::capacity + 8; ++i)
        announced.add("https://a.example/" + std::to_string(i), t0);
    EXPECT_FALSE(announced.take("https://a.example/7", t0));
    EXPECT_TRUE(announced.take("https://a.example/8", t0));
    EXPECT_TRUE(announced.take("https://a.example/" + std::to_string(announcements::capacity + 7), t0));
}

TEST(announcements, an_announcement_expires_after_its_lifetime) {
    struct {
        announcements::clock::duration age;
        bool taken;
    } const cases[] = {
        {0ms, true},
        {announcements::lifetime, true},
        {announcements::lifetime + 1ms, false},
        {1h, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count());
        announcements announced;
        announced.add("https://a.example/", t0);
        EXPECT_EQ(announced.take("https://a.example/", t0 + c.age), c.taken);
        // Expired or not, it is gone once asked about.
        EXPECT_FALSE(announced.take("https://a.example/", t0 + c.age));
    }
}

TEST(announcements, the_newest_announcement_of_an_address_counts) {
    announcements announced;
    announced.add("https://a.example/", t0);
    announced.add("https://a.example/", t0 + 10s);
    EXPECT_TRUE(announced.take("https://a.example/", t0 + 10s));
    EXPECT_FALSE(announced.take("https://a.example/", t0 + 10s)); // the older one went with it
}

TEST(announcements, clearing_forgets_every_announcement) {
    announcements announced;
    announced.add("https://a.example/1", t0);
    announced.add("https://a.example/2", t0);
    announced.clear();
    EXPECT_FALSE(announced.take("https://a.example/1", t0));
    EXPECT_FALSE(announced.take("https://a.example/2", t0));
    announced.add("https://a.example/1", t0);
    EXPECT_TRUE(announced.take("https://a.example/1", t0));
}

TEST(allowed_target, counts_without_its_fragment_until_the_navigation_ends) {
    allowed_target allowed;
    EXPECT_FALSE(allowed.covers("https://a.example/"));
    allowed.judged("https://a.example/page#top", true);
    EXPECT_TRUE(allowed.covers("https://a.example/page"));
    EXPECT_TRUE(allowed.covers("https://a.example/page#other"));
    EXPECT_FALSE(allowed.covers("https://a.example/page?q"));
    allowed.judged("https://a.example/next", true); // a redirect
    EXPECT_FALSE(allowed.covers("https://a.example/page"));
    EXPECT_TRUE(allowed.covers("https://a.example/next"));
    allowed.clear();
    EXPECT_FALSE(allowed.covers("https://a.example/next"));
}

TEST(allowed_target, a_cancelled_target_is_judged_again_each_time) {
    allowed_target allowed;
    allowed.judged("https://a.example/", true);
    allowed.judged("https://outside.example/", false);
    EXPECT_FALSE(allowed.covers("https://outside.example/"));
    EXPECT_FALSE(allowed.covers("https://a.example/"));
    allowed.judged("https://outside.example/", false);
    EXPECT_FALSE(allowed.covers("https://outside.example/"));
}

// The hook-scheme navigations of one window as their signals come, each row a sequence of signals and whether
// each judges: "d" a decision known to be the top document's, "r" its request, "f" its failed load, "n" a
// newer top-level navigation of another kind that the hook let through, "c" a commit; x and y are two
// hook-scheme addresses. Whatever the rest of the row, each navigation is judged exactly once.
TEST(hook_navigation, each_top_level_navigation_is_judged_once) {
    struct step {
        char what;
        char target;
        bool judges;
    };
    struct {
        char const* name;
        std::vector<step> steps;
    } const cases[] = {
        {"judged at its decision", {{'d', 'x', true}, {'r', 'x', false}, {'f', 'x', false}}},
        {"a redirect judged and cancelled: only its failure comes", {{'d', 'x', true}, {'f', 'x', false}}},
        {"judged at its request", {{'r', 'x', true}, {'f', 'x', false}}},
        {"judged at its failure", {{'f', 'x', true}}},
        {"two in a row to one address",
         {{'d', 'x', true}, {'r', 'x', false}, {'f', 'x', false}, {'r', 'x', true}, {'f', 'x', false}}},
        // The game sends the same address again before the first one's request: both requests may come.
        {"a second one to the same address after the first's decision",
         {{'d', 'x', true},
          {'d', 'x', true},
          {'r', 'x', false},
          {'r', 'x', false},
          {'f', 'x', false},
          {'f', 'x', false}}},
        {"the first of two to the same address reports nothing more",
         {{'d', 'x', true},
          {'d', 'x', true},
          {'r', 'x', false},
          {'f', 'x', false},
          {'d', 'x', true},
          {'r', 'x', false},
          {'f', 'x', false}}},
        // A second request of the address while the first's failure is due cannot be told from the first's
        // own: it is judged at its failure.
        {"a second one to the same address judged at its failure",
         {{'d', 'x', true}, {'r', 'x', false}, {'r', 'x', false}, {'f', 'x', false}, {'f', 'x', true}}},
        {"a newer one to another address replaces the first",
         {{'d', 'x', true}, {'d', 'y', true}, {'r', 'y', false}, {'f', 'y', false}}},
        // The doubled open: the game follows one shop link with another; the first one's failure comes after
        // the second one's decision, and is still the first one's.
        {"an older one's failure after a newer one's decision",
         {{'d', 'x', true}, {'d', 'y', true}, {'f', 'x', false}, {'r', 'y', false}, {'f', 'y', false}}},
        {"an older one's request and failure after a newer one's request",
         {{'d', 'x', true}, {'r', 'y', true}, {'r', 'x', false}, {'f', 'y', false}, {'f', 'x', false}}},
        // The lost open: a navigation judged at its decision that a newer one replaced reports nothing more;
        // a later navigation to the same address, of a document that swaps no process, is judged at its
        // request.
        {"replaced by a newer navigation, then one to the same address",
         {{'d', 'x', true}, {'n', 'x', false}, {'r', 'x', true}, {'f', 'x', false}}},
        {"replaced by a newer document, then one to the same address",
         {{'d', 'x', true}, {'c', 'x', false}, {'r', 'x', true}, {'f', 'x', false}}},
        {"replaced, then one to the same address judged only at its failure",
         {{'d', 'x', true}, {'c', 'x', false}, {'f', 'x', true}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        navigation_tracker tracker;
        int index = 0;
        for (auto const& s : c.steps) {
            std::string const href = std::string("kestrova-open-external:") + s.target;
            bool judges = false;
            switch (s.what) {
            case 'd':
                judges = tracker.hook.judges(hook_navigation::signal::decision, href);
                break;
            case 'r':
                judges = tracker.hook.judges(hook_navigation::signal::request, href);
                break;
            case 'f':
                judges = tracker.hook.judges(hook_navigation::signal::failure, href);
                break;
            case 'n':
                tracker.hook.clear();
                break;
            case 'c':
                tracker.committed();
                break;
            }
            EXPECT_EQ(judges, s.judges) << "step " << index;
            ++index;
        }
    }
}

// The doubled open: a navigation judged at its decision whose failure comes late, after many other
// addresses were judged or long after, is never judged again; no count or age limits what is remembered.
TEST(hook_navigation, a_late_failure_is_never_judged_twice) {
    struct {
        char const* name;
        int others_judged_before;
    } const cases[] = {
        {"right after", 0},
        {"after 16 other addresses' requests failed", 16},
        {"after 100 other addresses' requests failed", 100},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        hook_navigation hook;
        // Other navigations of a document with no process to swap, each judged at its request and failed.
        for (int i = 0; i < c.others_judged_before; ++i) {
            std::string const other = "kestrova-open-external:other-" + std::to_string(i);
            EXPECT_TRUE(hook.judges(hook_navigation::signal::request, other));
            EXPECT_FALSE(hook.judges(hook_navigation::signal::failure, other));
        }
        EXPECT_TRUE(hook.judges(hook_navigation::signal::decision, "kestrova-open-external:x"));
        // Nothing of the time passes into the tracker: a request and a failure a minute later are the same.
        EXPECT_FALSE(hook.judges(hook_navigation::signal::request, "kestrova-open-external:x"));
        EXPECT_FALSE(hook.judges(hook_navigation::signal::failure, "kestrova-open-external:x"));
        // Once failed it has ended: the next failure of that address is another navigation's.
        EXPECT_TRUE(hook.judges(hook_navigation::signal::failure, "kestrova-open-external:x"));
    }
}

TEST(hook_navigation, a_judgement_covers_only_its_own_address) {
    hook_navigation hook;
    EXPECT_TRUE(hook.judges(hook_navigation::signal::decision, "kestrova-open-external:a"));
    EXPECT_TRUE(hook.judges(hook_navigation::signal::request, "kestrova-open-external:b"));
    EXPECT_FALSE(hook.judges(hook_navigation::signal::failure, "kestrova-open-external:b"));
    EXPECT_TRUE(hook.judges(hook_navigation::signal::failure, "kestrova-open-external:c"));
    EXPECT_FALSE(hook.judges(hook_navigation::signal::failure, "kestrova-open-external:a"));
    // Once failed, a's navigation has ended: the next failure of it is another navigation's.
    EXPECT_TRUE(hook.judges(hook_navigation::signal::failure, "kestrova-open-external:a"));
}

TEST(navigation_tracker, a_commit_clears_every_part) {
    navigation_tracker tracker;
    tracker.announcements.add("https://a.example/", t0);
    tracker.allowed.judged("https://a.example/", true);
    EXPECT_TRUE(tracker.hook.judges(hook_navigation::signal::decision, "kestrova-open-external:a"));
    tracker.committed();
    EXPECT_FALSE(tracker.announcements.take("https://a.example/", t0));
    EXPECT_FALSE(tracker.allowed.covers("https://a.example/"));
    EXPECT_TRUE(tracker.hook.judges(hook_navigation::signal::failure, "kestrova-open-external:a"));
}

} // namespace
