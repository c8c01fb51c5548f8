#include "renderer_recovery.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

using fw::renderer_recovery;
using namespace std::chrono_literals;
using action = renderer_recovery::action;

renderer_recovery::clock::time_point const t0{};

TEST(renderer_recovery, the_third_end_within_a_minute_shows_the_failed_load_page) {
    struct step {
        renderer_recovery::clock::duration at;
        action expected;
    };
    struct {
        char const* name;
        std::vector<step> steps;
    } const cases[] = {
        {"one end reloads", {{0s, action::load_start_page}}},
        {"three quick ends",
         {{0s, action::load_start_page}, {1s, action::load_start_page}, {2s, action::show_failed_load_page}}},
        // The period counts back from each end: the first has left it when the third comes a minute later.
        {"spread over a minute",
         {{0s, action::load_start_page}, {30s, action::load_start_page}, {60s, action::load_start_page}}},
        {"just inside the minute",
         {{0s, action::load_start_page},
          {30s, action::load_start_page},
          {59s, action::show_failed_load_page}}},
        // Every further end in a burst stays on the failed-load page.
        {"a fourth end",
         {{0s, action::load_start_page},
          {1s, action::load_start_page},
          {2s, action::show_failed_load_page},
          {3s, action::show_failed_load_page}}},
        // After a quiet minute the window recovers by itself again.
        {"a burst, then quiet",
         {{0s, action::load_start_page},
          {1s, action::load_start_page},
          {2s, action::show_failed_load_page},
          {120s, action::load_start_page}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        renderer_recovery recovery;
        for (auto const& s : c.steps)
            EXPECT_EQ(recovery.process_ended(t0 + s.at), s.expected);
    }
}

} // namespace
