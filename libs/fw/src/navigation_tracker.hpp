#pragma once

// What a backend learns of the top document's navigations from signals other than its engine's decision
// (NAVIGATION.md), as three small state machines: the destinations that the top document announced, the
// target of the top-level navigation under way that the hook let through, and the top document's
// navigation to a hook scheme with the signals of it that have come.
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// Destinations that the top document announced before their decisions.
class announcements {
public:
    using clock = std::chrono::steady_clock;
    // An announcement is followed by its decision within milliseconds; one that is older went nowhere (the
    // page cancelled it, or a newer navigation replaced it) and must not make a frame's load look top-level.
    static constexpr clock::duration lifetime = std::chrono::seconds(2);
    // Destinations that were never followed by a decision are dropped from the front beyond this many.
    static constexpr std::size_t capacity = 32;

    // The top document announced a navigation to `href`.
    void add(std::string href, clock::time_point now = clock::now());
    // True when `href` was announced within the lifetime; forgets it and every older announcement.
    bool take(std::string_view href, clock::time_point now = clock::now());
    // No announcement made so far will get a decision: the top document committed, or it changed within
    // itself, or it cancelled its navigation.
    void clear() noexcept;

private:
    struct entry {
        std::string href;
        clock::time_point at;
    };
    std::deque<entry> m_entries; // oldest first
};

// The target of the top-level navigation under way that the hook let through, so that a later signal of the
// same navigation (its response, its failure), fragment aside, does not ask again. A cancelled navigation
// has ended: the same target is judged again each time it comes.
class allowed_target {
public:
    void judged(std::string_view href, bool allowed);
    bool covers(std::string_view href) const;
    // The navigation committed or failed.
    void clear() noexcept;

private:
    std::string m_href; // without fragment; empty when no navigation is under way
};

// The top document's navigations to a hook scheme: each is judged once, at the first of its signals that
// concerns the top document alone (a decision known to be the top document's, its request, its failed load),
// and the later ones of the same navigation are not judged again. What it holds is, for each address, how
// many navigations to it were judged whose failure has not come: a navigation replaced by a newer one, to
// the same address or another, may still send its request, or fail, or report nothing more. A top-level
// navigation of another kind that goes on, or a commit, ends them all; no count or age limits what is kept
// until then.
class hook_navigation {
public:
    enum class signal {
        decision, // a decision known to be the top document's: always judged, and a navigation of its own
        request,  // the top document's request reached the scheme's handler
        failure,  // the top document's load failed
    };
    // True when the hook is to judge `href` at this signal.
    bool judges(signal what, std::string_view href);
    // A newer top-level navigation to another scheme went on (one the hook cancelled replaces nothing: the
    // hook-scheme navigation under way still sends its request and fails), or a document committed.
    void clear() noexcept;

private:
    struct pending {
        std::string href;
        std::size_t navigations; // judged navigations to href whose failure has not come
    };
    std::vector<pending> m_pending;
};

// What a backend keeps per window; a commit clears it all.
struct navigation_tracker {
    fw::announcements announcements;
    allowed_target allowed;
    hook_navigation hook;

    void committed() noexcept {
        announcements.clear();
        allowed.clear();
        hook.clear();
    }
};

} // namespace fw
