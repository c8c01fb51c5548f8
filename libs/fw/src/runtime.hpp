#pragma once

// The framework's state while an application runs.
#include "backend.hpp"

#include <cstdint>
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

// A listener that a web view's top document registered: events of its name are delivered to the document's
// callback `handler`, as long as the top document is of the origin that registered it.
struct page_listener {
    listener_id id;
    std::string webview;
    std::string origin;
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

// An open window; each holds one web view with the window's label.
struct open_window {
    std::string label;
    backend::native_window* native = nullptr;
};

struct runtime {
    app_description description{};
    content_server content{};
    command_handler commands{};
    setup_hook setup{};
    event_bus events{};
    std::vector<open_window> windows{}; // in the order they were built
    std::vector<page_listener> page_listeners{};
    std::vector<held_resource> resources{};
    std::uint32_t next_page_id = 1;

    open_window const* find_window(std::string_view label) const noexcept;
    open_window const* find_window(backend::native_window const& native) const noexcept;
};

// Forgets what a web view's page held (event listeners, resources): its document has been replaced.
void forget_page(runtime& rt, std::string_view webview);

} // namespace fw
