#include "renderer_recovery.hpp"

namespace fw {

renderer_recovery::action renderer_recovery::process_ended(clock::time_point now) {
    while (!m_ends.empty() && now - m_ends.front() >= period)
        m_ends.pop_front();
    m_ends.push_back(now);
    return static_cast<int>(m_ends.size()) >= max_ends ? action::show_failed_load_page
                                                       : action::load_start_page;
}

} // namespace fw
