#include "offline_rule.hpp"

#include <utility>

namespace fw {

void offline_rule::navigation_started(std::string address, clock::time_point now) {
    m_pending = navigation{std::move(address), now};
}

void offline_rule::navigation_redirected(std::string address) {
    if (m_pending)
        m_pending->address = std::move(address);
}

void offline_rule::committed(bool notice) {
    m_pending.reset();
    m_showing = notice;
    if (!notice) {
        m_retry.clear();
        m_retried = false;
    }
}

void offline_rule::failed() {
    m_pending.reset();
}

std::optional<std::string> offline_rule::overdue(clock::time_point now) {
    if (!m_pending || now - m_pending->since < patience)
        return std::nullopt;
    std::string address = std::move(m_pending->address);
    m_pending.reset();
    return address;
}

void offline_rule::notice_for(std::string address) {
    m_retry = std::move(address);
    m_retried = false;
}

offline_rule::reaction offline_rule::connectivity_changed(bool available) {
    if (!m_showing)
        return {.retry = std::nullopt, .fail_page_requests = !m_pending};
    if (!available || m_retried || m_retry.empty())
        return {};
    m_retried = true;
    return {.retry = m_retry};
}

} // namespace fw
