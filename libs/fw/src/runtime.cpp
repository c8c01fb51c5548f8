// The framework's state while an application runs: the application's event bus and the lookups of the
// registry and the held resources.
#include "runtime.hpp"

#include <algorithm>

namespace fw {

bool event_bus::is_valid_name(std::string_view name) noexcept {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

listener_id event_bus::listen(std::string_view event, event_handler handler) {
    listener_id const id = m_next_id++;
    m_listeners.push_back({id, std::string(event), std::move(handler)});
    return id;
}

void event_bus::unlisten(listener_id id) {
    std::erase_if(m_listeners, [id](listener const& l) { return l.id == id; });
}

void event_bus::emit(std::string_view event, std::string_view payload) const {
    // A handler may register or remove listeners; deliver to the ones present when the event arrived.
    std::vector<event_handler> targets;
    for (auto const& l : m_listeners)
        if (l.event == event)
            targets.push_back(l.handler);
    for (auto const& handler : targets)
        handler(payload);
}

held_resource* runtime::find_resource(std::uint32_t id) noexcept {
    auto const found = std::ranges::find(resources, id, &held_resource::id);
    return found == resources.end() ? nullptr : &*found;
}

held_resource const* runtime::find_resource(std::uint32_t id) const noexcept {
    auto const found = std::ranges::find(resources, id, &held_resource::id);
    return found == resources.end() ? nullptr : &*found;
}

open_window const* runtime::find_window(std::string_view label) const noexcept {
    auto const found = std::ranges::find(windows, label, &open_window::label);
    return found == windows.end() ? nullptr : &*found;
}

open_window const* runtime::find_window(backend::native_window const& native) const noexcept {
    auto const found = std::ranges::find(windows, &native, &open_window::native);
    return found == windows.end() ? nullptr : &*found;
}

open_window* runtime::find_window(backend::native_window const& native) noexcept {
    auto const found = std::ranges::find(windows, &native, &open_window::native);
    return found == windows.end() ? nullptr : &*found;
}

namespace core {

std::string const& identifier(runtime const& rt) noexcept {
    return rt.description.identifier;
}

std::string const& package_name(runtime const& rt) noexcept {
    return rt.description.package.name;
}

rgba_image const& default_window_icon(runtime const& rt) noexcept {
    return rt.description.default_window_icon;
}

std::vector<std::span<std::uint8_t const>> const& window_icon_files(runtime const& rt) noexcept {
    return rt.description.window_icon_files;
}

std::vector<backend::native_window*> open_windows(runtime const& rt) {
    std::vector<backend::native_window*> open;
    for (auto const& window : rt.windows)
        open.push_back(window.native);
    return open;
}

} // namespace core

} // namespace fw
