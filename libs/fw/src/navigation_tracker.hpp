#pragma once

// What a backend whose engine does not say which frame navigates learns of the top document's navigations
// from other signals (NAVIGATION.md): the destinations that the top document announced, and the last target
// that the navigation hook judged.
#include <deque>
#include <string>
#include <string_view>

namespace fw {

class navigation_tracker {
public:
    // The top document announced a navigation to `href`; the oldest of too many announcements is dropped.
    void announce(std::string href);
    // True when `href` was announced; forgets it and every older announcement.
    bool take_announced(std::string_view href);
    // The hook has judged `href`; a later signal for the same address, fragment aside, is not judged again.
    void judged(std::string_view href);
    bool was_judged(std::string_view href) const;

private:
    std::deque<std::string> m_announced; // oldest first
    std::string m_last_judged;           // without fragment
};

} // namespace fw
