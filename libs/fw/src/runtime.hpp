#pragma once

// The framework's state while an application runs, and the seam to the platform backend.
#include <functional>
#include <fw/app.hpp>
#include <fw/content.hpp>
#include <fw/window.hpp>
#include <string>
#include <vector>

namespace fw {

class event_bus {
public:
    static bool is_valid_name(std::string_view name) noexcept;
    listener_id listen(std::string_view event, event_handler handler);
    void unlisten(listener_id id);
    void emit(std::string_view event, std::string_view payload) const;

private:
    struct listener {
        listener_id id;
        std::string event;
        event_handler handler;
    };
    std::vector<listener> m_listeners;
    listener_id m_next_id = 1;
};

namespace backend {
struct state;
}

struct runtime {
    app_description description;
    content_server content;
    command_handler commands;
    setup_hook setup;
    event_bus events;
    std::vector<std::string> window_labels;
    backend::state* platform = nullptr;
};

namespace backend {
// Starts the platform and its event loop on the calling thread, calls `ready` once the loop runs, and
// returns when the last window has closed. An error from `ready` stops the loop and is returned.
result<> run(runtime& rt, std::function<result<>()> const& ready);
// Creates a window with its web view and starts loading it.
result<> create_window(runtime& rt, window_spec spec);
} // namespace backend

} // namespace fw
