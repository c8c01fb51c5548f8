// The window and web-view operations: what pages may read about their window, its web view and the desktop,
// and the few changes the default set allows. The backend answers typed questions; this file writes the JSON.
#include "arguments.hpp"
#include "operations.hpp"

#include <algorithm>
#include <cmath>
#include <fw/access.hpp>

namespace fw {

namespace {

using json = nlohmann::json;

// Scale factors are whole numbers on some platforms; they are answered as integers there.
json number_json(double value) {
    double const whole = std::floor(value);
    return whole == value && std::abs(value) < 1e15 ? json(static_cast<std::int64_t>(whole)) : json(value);
}

json point_json(backend::point p) {
    return {{"x", p.x}, {"y", p.y}};
}

json size_json(backend::extent e) {
    return {{"width", e.width}, {"height", e.height}};
}

json monitor_json(std::optional<backend::monitor> const& m) {
    if (!m)
        return nullptr;
    return {{"name", m->name ? json(*m->name) : json(nullptr)},
            {"position", point_json(m->position)},
            {"size", size_json(m->size)},
            {"scale_factor", number_json(m->scale_factor)}};
}

answer point_answer(result<backend::point> const& p) {
    if (!p)
        return std::unexpected(p.error());
    return point_json(*p);
}

// The window an operation is about: the one named by the argument `label`, else the caller's own.
backend::native_window& target_window(operation_call const& call) {
    std::string const name =
        optional_member(call.args, "label") ? string_member(call.args, "label") : call.who.window;
    if (auto const* window = call.rt.find_window(name))
        return *window->native;
    throw bad_arguments{"no window with the label '" + name + "'"};
}

struct flag_name {
    std::string_view operation;
    backend::window_flag flag;
};
constexpr flag_name flag_names[] = {
    {"window:is_fullscreen", backend::window_flag::fullscreen},
    {"window:is_minimized", backend::window_flag::minimized},
    {"window:is_maximized", backend::window_flag::maximized},
    {"window:is_focused", backend::window_flag::focused},
    {"window:is_decorated", backend::window_flag::decorated},
    {"window:is_resizable", backend::window_flag::resizable},
    {"window:is_maximizable", backend::window_flag::maximizable},
    {"window:is_minimizable", backend::window_flag::minimizable},
    {"window:is_closable", backend::window_flag::closable},
    {"window:is_visible", backend::window_flag::visible},
    {"window:is_enabled", backend::window_flag::enabled},
    {"window:is_always_on_top", backend::window_flag::always_on_top},
};

} // namespace

answer window_list(operation_call const& call) {
    json labels = json::array();
    for (auto const& window : call.rt.windows)
        labels.push_back(window.label);
    return labels;
}

answer window_title(operation_call const& call) {
    return backend::title(target_window(call));
}

answer window_theme(operation_call const& call) {
    return backend::window_theme(target_window(call)) == backend::theme::dark ? "dark" : "light";
}

answer window_scale_factor(operation_call const& call) {
    return number_json(backend::scale_factor(target_window(call)));
}

answer window_inner_position(operation_call const& call) {
    return point_answer(backend::inner_position(target_window(call)));
}

answer window_outer_position(operation_call const& call) {
    return point_answer(backend::outer_position(target_window(call)));
}

answer window_inner_size(operation_call const& call) {
    return size_json(backend::inner_size(target_window(call)));
}

answer window_outer_size(operation_call const& call) {
    return size_json(backend::outer_size(target_window(call)));
}

answer window_current_monitor(operation_call const& call) {
    return monitor_json(backend::current_monitor(target_window(call)));
}

answer window_primary_monitor(operation_call const&) {
    return monitor_json(backend::primary_monitor());
}

answer window_available_monitors(operation_call const&) {
    json all = json::array();
    for (auto const& m : backend::monitors())
        all.push_back(monitor_json(m));
    return all;
}

answer window_monitor_from_point(operation_call const& call) {
    double const x = real_member(call.args, "x");
    double const y = real_member(call.args, "y");
    for (auto const& m : backend::monitors())
        if (x >= m.position.x && x < m.position.x + m.size.width && y >= m.position.y &&
            y < m.position.y + m.size.height)
            return monitor_json(m);
    return nullptr;
}

answer window_cursor_position(operation_call const&) {
    return point_answer(backend::cursor_position());
}

answer window_is_flag(operation_call const& call) {
    auto const found = std::ranges::find(flag_names, call.name, &flag_name::operation);
    if (found == std::end(flag_names))
        return fail(std::string(call.name) + " is no window flag");
    return backend::has_flag(target_window(call), found->flag);
}

answer window_mobile_only(operation_call const& call) {
    std::string const name(call.name);
    if (name == "window:activity_name")
        return fail(name + " is only available on Android");
    return fail(name + " is only available on iOS");
}

answer window_toggle_maximize(operation_call const& call) {
    backend::toggle_maximize(target_window(call));
    return nullptr;
}

answer webview_list(operation_call const& call) {
    json views = json::array();
    for (auto const& window : call.rt.windows)
        views.push_back({{"label", window.label}, {"window", window.label}});
    return views;
}

answer webview_position(operation_call const& call) {
    return point_json(backend::webview_position(target_window(call)));
}

answer webview_size(operation_call const& call) {
    return size_json(backend::webview_size(target_window(call)));
}

answer webview_toggle_devtools(operation_call const& call) {
    backend::toggle_devtools(target_window(call));
    return nullptr;
}

} // namespace fw
