#include "navigation_tracker.hpp"

#include <algorithm>

namespace fw {

namespace {
// Destinations that were never followed by a decision (same-document changes) are dropped from the front.
constexpr std::size_t max_announced = 32;

std::string_view without_fragment(std::string_view href) {
    return href.substr(0, href.find('#'));
}
} // namespace

void navigation_tracker::announce(std::string href) {
    m_announced.push_back(std::move(href));
    if (m_announced.size() > max_announced)
        m_announced.pop_front();
}

bool navigation_tracker::take_announced(std::string_view href) {
    auto const found = std::ranges::find(m_announced, href);
    if (found == m_announced.end())
        return false;
    m_announced.erase(m_announced.begin(), found + 1);
    return true;
}

void navigation_tracker::judged(std::string_view href) {
    m_last_judged = without_fragment(href);
}

bool navigation_tracker::was_judged(std::string_view href) const {
    return without_fragment(href) == m_last_judged;
}

} // namespace fw
