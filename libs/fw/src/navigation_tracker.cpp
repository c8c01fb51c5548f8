#include "navigation_tracker.hpp"

#include <algorithm>
#include <ranges>

namespace fw {

namespace {
std::string_view without_fragment(std::string_view href) {
    return href.substr(0, href.find('#'));
}
} // namespace

void announcements::add(std::string href, clock::time_point now) {
    m_entries.push_back({std::move(href), now});
    if (m_entries.size() > capacity)
        m_entries.pop_front();
}

bool announcements::take(std::string_view href, clock::time_point now) {
    // The newest announcement of the address counts: an older one of the same address went nowhere.
    auto const found = std::ranges::find(m_entries | std::views::reverse, href, &entry::href);
    if (found == m_entries.rend())
        return false;
    bool const fresh = now - found->at <= lifetime;
    m_entries.erase(m_entries.begin(), found.base());
    return fresh;
}

void announcements::clear() noexcept {
    m_entries.clear();
}

void allowed_target::judged(std::string_view href, bool allowed) {
    if (allowed)
        m_href = without_fragment(href);
    else
        m_href.clear();
}

bool allowed_target::covers(std::string_view href) const {
    return !m_href.empty() && without_fragment(href) == m_href;
}

void allowed_target::clear() noexcept {
    m_href.clear();
}

bool hook_navigation::judges(signal what, std::string_view href) {
    auto const found = std::ranges::find(m_pending, href, &pending::href);
    bool const judged_before = found != m_pending.end();
    switch (what) {
    case signal::decision:
        if (judged_before)
            ++found->navigations;
        else
            m_pending.push_back({std::string(href), 1});
        return true;
    case signal::request:
        if (judged_before)
            return false;
        m_pending.push_back({std::string(href), 1});
        return true;
    case signal::failure:
        if (!judged_before)
            return true;
        if (--found->navigations == 0)
            m_pending.erase(found);
        return false;
    }
    return false;
}

void hook_navigation::clear() noexcept {
    m_pending.clear();
}

} // namespace fw
