#include "page_rules.hpp"

#include <url/url.hpp>
#include <utility>

namespace fw {

bool navigation_allowed(window_options const& options, url::url const& target) noexcept {
    if (!options.on_navigation)
        return true;
    try {
        return options.on_navigation(target);
    } catch (...) {
        return false;
    }
}

bool may_open_dialog(std::string_view caller, std::string_view top) {
    auto const from = url::parse(caller);
    auto const over = url::parse(top);
    if (!from || !over)
        return false;
    std::string const origin = from->origin();
    return origin != "null" && origin == over->origin();
}

namespace {

dialog_limit::verdict refused(dialog_limit::kind k) {
    return k == dialog_limit::kind::leave_page ? dialog_limit::verdict::leave
                                               : dialog_limit::verdict::dismiss;
}

} // namespace

dialog_limit::verdict dialog_limit::opening(kind k) {
    if (m_shown >= max_dialogs_per_document)
        return refused(k);
    ++m_shown;
    return verdict::show;
}

dialog_limit::verdict dialog_limit::opening(kind k, std::string_view caller, std::string_view top) {
    return may_open_dialog(caller, top) ? opening(k) : refused(k);
}

hang_grace::verdict hang_grace::unresponsive(clock::time_point now) {
    if (!m_since || now - m_last > report_gap)
        m_since = now;
    m_last = now;
    return now - *m_since >= grace ? verdict::give_up : verdict::wait;
}

full_screen::change full_screen::page_entered() {
    m_page = true;
    if (m_window)
        return {};
    m_window = m_page_took_window = true;
    return {.window = true};
}

full_screen::change full_screen::page_left() {
    if (!m_page)
        return {};
    m_page = false;
    if (!m_page_took_window)
        return {};
    m_window = m_page_took_window = false;
    return {.window = false};
}

full_screen::change full_screen::pressed(key k) {
    if (m_page) {
        m_page = m_page_took_window = false;
        change c{.leave_page = true, .window = {}};
        if (std::exchange(m_window, false))
            c.window = false;
        return c;
    }
    if (k == key::escape && !m_window)
        return {.taken = false, .window = {}};
    m_window = !m_window;
    m_page_took_window = false;
    return {.window = m_window};
}

} // namespace fw
