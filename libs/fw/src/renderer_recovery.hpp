#pragma once

// What a window does when the web process of its top document has ended: it crashed, was killed, ran out of
// memory or was ended for not answering. The window loads its start page again, which moves on by itself; a
// process that keeps ending would turn that into a loop, so after a few ends in a short time the window shows
// its failed-load page instead and waits for the player.
#include <chrono>
#include <deque>

namespace fw {

class renderer_recovery {
public:
    using clock = std::chrono::steady_clock;
    static constexpr int max_ends = 3;
    static constexpr clock::duration period = std::chrono::minutes(1);

    enum class action { load_start_page, show_failed_load_page };

    // The top document's web process has ended at `now`.
    action process_ended(clock::time_point now = clock::now());

private:
    std::deque<clock::time_point> m_ends; // within the period before the newest, oldest first
};

} // namespace fw
