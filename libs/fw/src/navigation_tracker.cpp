#include "navigation_tracker.hpp"

#include <algorithm>
#include <ranges>

namespace fw {

namespace {
// Destinations that were never followed by a decision are dropped from the front.
constexpr std::size_t max_announced = 32;
// Judged hook-scheme targets whose failure has not come; more than this were replaced unreported.
constexpr std::size_t max_hook_judged = 16;

std::string_view without_fragment(std::string_view href) {
    return href.substr(0, href.find('#'));
}
} // namespace

void navigation_tracker::announce(std::string href, clock::time_point now) {
    m_announced.push_back({std::move(href), now});
    if (m_announced.size() > max_announced)
        m_announced.pop_front();
}

bool navigation_tracker::take_announced(std::string_view href, clock::time_point now) {
    // The newest announcement of the address counts: an older one of the same address went nowhere.
    auto const found = std::ranges::find(m_announced | std::views::reverse, href, &announcement::href);
    if (found == m_announced.rend())
        return false;
    bool const fresh = now - found->at <= announcement_lifetime;
    m_announced.erase(m_announced.begin(), found.base());
    return fresh;
}

void navigation_tracker::drop_announcements() noexcept {
    m_announced.clear();
}

void navigation_tracker::judged(std::string_view href, bool allowed) {
    if (allowed)
        m_allowed = without_fragment(href);
    else
        m_allowed.clear();
}

bool navigation_tracker::was_judged(std::string_view href) const {
    return !m_allowed.empty() && without_fragment(href) == m_allowed;
}

void navigation_tracker::navigation_ended() noexcept {
    m_allowed.clear();
}

void navigation_tracker::hook_target_judged(std::string href, clock::time_point now) {
    m_hook_judged.push_back({std::move(href), now});
    if (m_hook_judged.size() > max_hook_judged)
        m_hook_judged.pop_front();
}

bool navigation_tracker::hook_request_unjudged(std::string_view href, clock::time_point now) const {
    return std::ranges::none_of(m_hook_judged, [&](announcement const& judged) {
        return judged.href == href && now - judged.at <= hook_judgement_lifetime;
    });
}

bool navigation_tracker::take_hook_failure(std::string_view href, clock::time_point now) {
    std::erase_if(m_hook_judged,
                  [&](announcement const& judged) { return now - judged.at > hook_judgement_lifetime; });
    // The oldest judgement of the address is the one whose failure comes first.
    auto const found = std::ranges::find(m_hook_judged, href, &announcement::href);
    if (found == m_hook_judged.end())
        return true;
    m_hook_judged.erase(found);
    return false;
}

} // namespace fw
