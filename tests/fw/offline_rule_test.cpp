#include "offline_rule.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using fw::offline_rule;
using namespace std::chrono_literals;

offline_rule::clock::time_point const t0{};

// One event of a window's day, and what the rule answers to it (none for events that answer nothing).
struct step {
    enum kind { start, redirect, commit, commit_notice, fail, overdue, notice, online, offline } what;
    std::string address = {};
    offline_rule::clock::duration at = 0s;
    std::optional<std::string> expected = std::nullopt;
    bool fails_page_requests = false; // for online and offline
};

std::optional<std::string> play(offline_rule& rule, step const& s, bool& failed_requests) {
    switch (s.what) {
    case step::start:
        rule.navigation_started(s.address, t0 + s.at);
        return std::nullopt;
    case step::redirect:
        rule.navigation_redirected(s.address);
        return std::nullopt;
    case step::commit:
        rule.committed(false);
        return std::nullopt;
    case step::commit_notice:
        rule.committed(true);
        return std::nullopt;
    case step::fail:
        rule.failed();
        return std::nullopt;
    case step::overdue:
        return rule.overdue(t0 + s.at);
    case step::notice:
        rule.notice_for(s.address);
        return std::nullopt;
    case step::online:
    case step::offline: {
        auto reaction = rule.connectivity_changed(s.what == step::online);
        failed_requests = reaction.fail_page_requests;
        return reaction.retry;
    }
    }
    return std::nullopt;
}

TEST(offline_rule, a_load_pending_for_ten_seconds_shows_the_notice_and_connectivity_retries_it) {
    std::string const game = "https://play.example/";
    std::string const level = "https://play.example/level/2";
    struct {
        char const* name;
        std::vector<step> steps;
    } const cases[] = {
        {"a load that commits in time",
         {{step::start, game, 0s}, {step::commit}, {step::overdue, {}, 10s, std::nullopt}}},
        {"a load still pending at 10 s",
         {{step::start, game, 0s}, {step::overdue, {}, 9s, std::nullopt}, {step::overdue, {}, 10s, game}}},
        // The timer of an older load fires while a newer one waits: the newer one's time has not run out.
        {"a newer load restarts the time",
         {{step::start, game, 0s},
          {step::start, level, 5s},
          {step::overdue, {}, 10s, std::nullopt},
          {step::overdue, {}, 15s, level}}},
        // A redirect is the same navigation: its time runs on, and Retry loads where it went.
        {"a redirected load",
         {{step::start, game, 0s}, {step::redirect, level, 3s}, {step::overdue, {}, 10s, level}}},
        {"a load that failed",
         {{step::start, game, 0s}, {step::fail, game}, {step::overdue, {}, 10s, std::nullopt}}},
        // A load that the hook or the engine cancelled after it had started (a download, a hook scheme).
        {"a load cancelled after its start",
         {{step::start, game, 0s},
          {step::commit},
          {step::start, level, 1s},
          {step::fail, level},
          {step::overdue, {}, 11s, std::nullopt}}},
        {"given up once",
         {{step::start, game, 0s}, {step::overdue, {}, 10s, game}, {step::overdue, {}, 20s, std::nullopt}}},
        // Connectivity back while the notice shows: one retry of the kept address, however often it is said.
        {"the notice retries once when connectivity returns",
         {{step::start, level, 0s},
          {step::overdue, {}, 10s, level},
          {step::notice, level},
          {step::start, "app://localhost/?offline", 10s},
          {step::commit_notice},
          {step::offline, {}, 11s, std::nullopt},
          {step::online, {}, 70s, level},
          {step::online, {}, 71s, std::nullopt}}},
        // The retry waits too long again: a second notice, which the next return retries again.
        {"a retry that waits again",
         {{step::notice, level},
          {step::commit_notice},
          {step::online, {}, 0s, level},
          {step::start, level, 0s},
          {step::overdue, {}, 10s, level},
          {step::notice, level},
          {step::commit_notice},
          {step::online, {}, 20s, level}}},
        {"the notice is not shown yet",
         {{step::notice, level},
          {step::start, "app://localhost/?offline", 0s},
          {step::online, {}, 0s, std::nullopt}}},
        {"losing connectivity retries nothing",
         {{step::notice, level}, {step::commit_notice}, {step::offline, {}, 0s, std::nullopt}}},
        // The player left the notice (Retry, or a game page): nothing is retried any more.
        {"another document committed",
         {{step::notice, level},
          {step::commit_notice},
          {step::commit},
          {step::online, {}, 0s, std::nullopt, true}}},
        // A page that shows, with no load pending: its requests in flight fail, whichever way the network
        // went.
        {"a game that runs",
         {{step::start, game, 0s},
          {step::commit},
          {step::offline, {}, 1s, std::nullopt, true},
          {step::online, {}, 2s, std::nullopt, true}}},
        // A pending load keeps its patience: it is neither failed nor retried.
        {"a load pending",
         {{step::start, game, 0s},
          {step::commit},
          {step::start, level, 1s},
          {step::offline, {}, 2s, std::nullopt},
          {step::online, {}, 3s, std::nullopt},
          {step::overdue, {}, 11s, level}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        offline_rule rule;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            bool failed_requests = false;
            EXPECT_EQ(play(rule, c.steps[i], failed_requests), c.steps[i].expected);
            EXPECT_EQ(failed_requests, c.steps[i].fails_page_requests);
        }
    }
}

} // namespace
