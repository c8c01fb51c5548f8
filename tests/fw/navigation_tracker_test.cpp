#include "navigation_tracker.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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

// The hook-scheme bookkeeping, as the signals of one window come: each row is a sequence of signals for
// one address, and what each of them must do ("j": the signal judges, "-": it does not).
TEST(navigation_tracker, a_hook_scheme_target_of_the_top_document_is_judged_once_per_navigation) {
    enum signal { decision_judged, request, failure };
    struct step {
        signal what;
        navigation_tracker::clock::duration at;
        bool judges;
    };
    struct {
        char const* name;
        std::vector<step> steps;
    } const cases[] = {
        // Judged at its decision: its request and its failure come later and are not judged again.
        {"judged at the decision", {{decision_judged, 0s, true}, {request, 1s, false}, {failure, 1s, false}}},
        // A redirect judged and cancelled: only its failure comes.
        {"redirect cancelled", {{decision_judged, 0s, true}, {failure, 100ms, false}}},
        // No earlier signal knew it was the top document's: its request judges it, its failure does not.
        {"judged at its request", {{request, 0s, true}, {failure, 10ms, false}}},
        // Neither did the request (it never came): the failure judges it.
        {"judged at its failure", {{failure, 0s, true}}},
        // Two navigations to one address, the second judged at its request while the first's failure is due:
        // each opens once, the second at its failure.
        {"two in a row",
         {{decision_judged, 0s, true},
          {request, 1s, false},
          {failure, 2s, false},
          {request, 3s, true},
          {failure, 3s, false}}},
        {"second before the first's failure",
         {{decision_judged, 0s, true},
          {request, 1s, false},
          {request, 1s, false},
          {failure, 2s, false},
          {failure, 2s, true}}},
        // A judged navigation that a newer one replaced reports nothing; after the lifetime, the next one to
        // the same address is judged at its request.
        {"replaced, then again later",
         {{decision_judged, 0s, true},
          {request, navigation_tracker::hook_judgement_lifetime + 1s, true},
          {failure, navigation_tracker::hook_judgement_lifetime + 1s, false}}},
    };
    std::string const href = "kestrova-open-external:https%3A%2F%2Fa.example%2F";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        navigation_tracker tracker;
        int judged = 0;
        for (auto const& s : c.steps) {
            bool judges = false;
            switch (s.what) {
            case decision_judged:
                judges = true;
                tracker.hook_target_judged(href, t0 + s.at);
                break;
            case request:
                judges = tracker.hook_request_unjudged(href, t0 + s.at);
                if (judges)
                    tracker.hook_target_judged(href, t0 + s.at);
                break;
            case failure:
                judges = tracker.take_hook_failure(href, t0 + s.at);
                break;
            }
            EXPECT_EQ(judges, s.judges) << "step " << judged;
            ++judged;
        }
    }
}

TEST(navigation_tracker, a_judged_hook_target_covers_only_its_own_address) {
    navigation_tracker tracker;
    tracker.hook_target_judged("kestrova-open-external:a", t0);
    EXPECT_TRUE(tracker.hook_request_unjudged("kestrova-open-external:b", t0));
    EXPECT_TRUE(tracker.take_hook_failure("kestrova-open-external:b", t0));
    EXPECT_FALSE(tracker.hook_request_unjudged("kestrova-open-external:a", t0));
    EXPECT_FALSE(tracker.take_hook_failure("kestrova-open-external:a", t0));
    EXPECT_TRUE(tracker.take_hook_failure("kestrova-open-external:a", t0));
}

TEST(navigation_tracker, keeps_the_16_newest_hook_judgements) {
    navigation_tracker tracker;
    for (int i = 0; i < 20; ++i)
        tracker.hook_target_judged("kestrova-open-external:" + std::to_string(i), t0);
    EXPECT_TRUE(tracker.take_hook_failure("kestrova-open-external:3", t0));
    EXPECT_FALSE(tracker.take_hook_failure("kestrova-open-external:4", t0));
    EXPECT_FALSE(tracker.take_hook_failure("kestrova-open-external:19", t0));
}

} // namespace
