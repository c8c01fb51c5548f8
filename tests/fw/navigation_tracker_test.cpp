#include "navigation_tracker.hpp"

#include <gtest/gtest.h>

namespace {

TEST(navigation_tracker, an_announcement_is_taken_once_with_every_older_one) {
    fw::navigation_tracker tracker;
    tracker.announce("https://a.example/1");
    tracker.announce("https://a.example/2");
    tracker.announce("https://a.example/3");
    EXPECT_TRUE(tracker.take_announced("https://a.example/2"));
    EXPECT_FALSE(tracker.take_announced("https://a.example/1")); // older: forgotten with it
    EXPECT_FALSE(tracker.take_announced("https://a.example/2")); // taken
    EXPECT_TRUE(tracker.take_announced("https://a.example/3"));
    EXPECT_FALSE(tracker.take_announced("https://a.example/4"));
}

TEST(navigation_tracker, keeps_the_32_newest_announcements) {
    fw::navigation_tracker tracker;
    for (int i = 0; i < 40; ++i)
        tracker.announce("https://a.example/" + std::to_string(i));
    EXPECT_FALSE(tracker.take_announced("https://a.example/7"));
    EXPECT_TRUE(tracker.take_announced("https://a.example/8"));
    EXPECT_TRUE(tracker.take_announced("https://a.example/39"));
}

TEST(navigation_tracker, the_last_judged_target_counts_without_its_fragment) {
    fw::navigation_tracker tracker;
    EXPECT_FALSE(tracker.was_judged("https://a.example/"));
    tracker.judged("https://a.example/page#top");
    EXPECT_TRUE(tracker.was_judged("https://a.example/page"));
    EXPECT_TRUE(tracker.was_judged("https://a.example/page#other"));
    EXPECT_FALSE(tracker.was_judged("https://a.example/page?q"));
    tracker.judged("https://a.example/next");
    EXPECT_FALSE(tracker.was_judged("https://a.example/page"));
}

} // namespace
