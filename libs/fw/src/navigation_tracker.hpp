#pragma once

// What a backend whose engine does not say which frame navigates learns of the top document's navigations
// from other signals (NAVIGATION.md): the destinations that the top document announced, the target of the
// top-level navigation under way that the navigation hook let through, and the hook-scheme targets of the top
// document that were judged before their load failed.
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace fw {

class navigation_tracker {
public:
    using clock = std::chrono::steady_clock;
    // An announcement is followed by its decision within milliseconds; one that is older went nowhere (the
    // page cancelled it, or a newer navigation replaced it) and must not make a frame's load look top-level.
    static constexpr clock::duration announcement_lifetime = std::chrono::seconds(2);

    // The top document announced a navigation to `href`; the oldest of too many announcements is dropped.
    void announce(std::string href, clock::time_point now = clock::now());
    // True when `href` was announced within the lifetime; forgets it and every older announcement.
    bool take_announced(std::string_view href, clock::time_point now = clock::now());
    // No announcement made so far will get a decision: the top document committed, or it changed within
    // itself, or it cancelled its navigation.
    void drop_announcements() noexcept;

    // The hook has judged `href`. A navigation it let through is remembered until it ends, so that a later
    // signal of the same navigation, fragment aside, does not ask again; a cancelled one has ended.
    void judged(std::string_view href, bool allowed);
    bool was_judged(std::string_view href) const;
    // The top-level navigation under way has committed or failed.
    void navigation_ended() noexcept;

    // A hook-scheme target of the top document stays judged this long at most: its request and its failed
    // load, when they come, come within seconds; a navigation that a newer one replaced reports nothing.
    static constexpr clock::duration hook_judgement_lifetime = std::chrono::seconds(30);
    // The hook has judged the top document's hook-scheme target `href` before its load failed: at its
    // decision, or when its request came. Neither its request nor its failure is judged again.
    void hook_target_judged(std::string href, clock::time_point now = clock::now());
    // The top document's request for `href` has come: true when no earlier signal judged that navigation.
    bool hook_request_unjudged(std::string_view href, clock::time_point now = clock::now()) const;
    // The top document's load of `href` has failed: true when it is to be judged now; false when an earlier
    // signal judged it, which is then forgotten.
    bool take_hook_failure(std::string_view href, clock::time_point now = clock::now());

private:
    struct announcement {
        std::string href;
        clock::time_point at;
    };
    std::deque<announcement> m_announced;   // oldest first
    std::string m_allowed;                  // without fragment; empty when no navigation is under way
    std::deque<announcement> m_hook_judged; // oldest first; one entry per judged navigation
};

} // namespace fw
