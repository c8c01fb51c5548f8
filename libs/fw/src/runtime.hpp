#pragma once

// The framework's state while an application runs, and the seam to the platform backend.
#include <cstdint>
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

// A listener that a page registered: events of its name are delivered to the page's callback `handler`.
struct page_listener {
    listener_id id;
    std::string webview;
    std::string event;
    std::uint64_t handler;
};

// An image that the framework holds for a page until the page releases it or goes away.
struct held_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // 8-bit RGBA, rows top to bottom
};

struct held_resource {
    std::uint32_t id;
    std::string webview;
    held_image image;
};

struct runtime {
    app_description description{};
    content_server content{};
    command_handler commands{};
    setup_hook setup{};
    event_bus events{};
    std::vector<std::string> window_labels{};
    std::vector<page_listener> page_listeners{};
    std::vector<held_resource> resources{};
    std::uint32_t next_page_id = 1;
    backend::state* platform = nullptr;
};

namespace backend {
// Starts the platform and its event loop on the calling thread, calls `ready` once the loop runs, and
// returns when the last window has closed. An error from `ready` stops the loop and is returned.
result<> run(runtime& rt, std::function<result<>()> const& ready);
// Creates a window with its web view and starts loading it.
result<> create_window(runtime& rt, window_options options);
} // namespace backend

} // namespace fw
