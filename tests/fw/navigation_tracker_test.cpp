#include "navigation_tracker.hpp"

#include <gtest/gtest.h>

namespace {

using fw::navigation_tracker;
using namespace std::chrono_literals;

navigation_tracker::clock::time_point const t0{};

TEST(navigation_tracker, an_announcement_is_taken_once_with_every_older_one) {
    navigation_tracker tracker;
    tracker.announce("https://a.example/1", t0);
    tracker.announce("https://a.example/2", t0);
    tracker.announce("https://a.example/3", t0);
    EXPECT_TRUE(tracker.take_announced("https://a.example/2", t0));
    EXPECT_FALSE(tracker.take_announced("https://a.example/1", t0)); // older: forgotten with it
    EXPECT_FALSE(tracker.take_announced("https://a.example/2", t0)); // taken
    EXPECT_TRUE(tracker.take_announced("https://a.example/3", t0));
    EXPECT_FALSE(tracker.take_announced("https://a.example/4", t0));
}

TEST(navigation_tracker, keeps_the_32_newest_announcements) {
    navigation_tracker tracker;
    for (int i = 0; i < 40; ++i)
        tracker.announce("https://a.example/" + std::to_string(i), t0);
    EXPECT_FALSE(tracker.take_announced("https://a.example/7", t0));
    EXPECT_TRUE(tracker.take_announced("https://a.example/8", t0));
    EXPECT_TRUE(tracker.take_announced("https://a.example/39", t0));
}

TEST(navigation_tracker, an_announcement_expires_after_its_lifetime) {
    struct {
        navigation_tracker::clock::duration age;
        bool taken;
    } const cases[] = {
        {0ms, true},
        {navigation_tracker::announcement_lifetime, true},
        {navigation_tracker::announcement_lifetime + 1ms, false},
        {1h, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count());
        navigation_tracker tracker;
        tracker.announce("https://a.example/", t0);
        EXPECT_EQ(tracker.take_announced("https://a.example/", t0 + c.age), c.taken);
        // Expired or not, it is gone once asked about.
        EXPECT_FALSE(tracker.take_announced("https://a.example/", t0 + c.age));
    }
}

TEST(navigation_tracker, the_newest_announcement_of_an_address_counts) {
    navigation_tracker tracker;
    tracker.announce("https://a.example/", t0);
    tracker.announce("https://a.example/", t0 + 10s);
    EXPECT_TRUE(tracker.take_announced("https://a.example/", t0 + 10s));
    EXPECT_FALSE(tracker.take_announced("https://a.example/", t0 + 10s)); // the older one went with it
}

TEST(navigation_tracker, dropping_forgets_every_announcement) {
    navigation_tracker tracker;
    tracker.announce("https://a.example/1", t0);
    tracker.announce("https://a.example/2", t0);
    tracker.drop_announcements();
    EXPECT_FALSE(tracker.take_announced("https://a.example/1", t0));
    EXPECT_FALSE(tracker.take_announced("https://a.example/2", t0));
    tracker.announce("https://a.example/1", t0);
    EXPECT_TRUE(tracker.take_announced("https://a.example/1", t0));
}

TEST(navigation_tracker, an_allowed_target_counts_without_its_fragment_until_the_navigation_ends) {
    navigation_tracker tracker;
    EXPECT_FALSE(tracker.was_judged("https://a.example/"));
    tracker.judged("https://a.example/page#top", true);
    EXPECT_TRUE(tracker.was_judged("https://a.example/page"));
    EXPECT_TRUE(tracker.was_judged("https://a.example/page#other"));
    EXPECT_FALSE(tracker.was_judged("https://a.example/page?q"));
    tracker.judged("https://a.example/next", true); // a redirect
    EXPECT_FALSE(tracker.was_judged("https://a.example/page"));
    EXPECT_TRUE(tracker.was_judged("https://a.example/next"));
    tracker.navigation_ended();
    EXPECT_FALSE(tracker.was_judged("https://a.example/next"));
}

TEST(navigation_tracker, a_cancelled_target_is_judged_again_each_time) {
    navigation_tracker tracker;
    tracker.judged("https://a.example/", true);
    tracker.judged("https://outside.example/", false);
    EXPECT_FALSE(tracker.was_judged("https://outside.example/"));
    EXPECT_FALSE(tracker.was_judged("https://a.example/"));
    tracker.judged("https://outside.example/", false);
    EXPECT_FALSE(tracker.was_judged("https://outside.example/"));
}

} // namespace
