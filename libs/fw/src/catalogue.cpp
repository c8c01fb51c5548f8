#include "catalogue.hpp"

#include <algorithm>
#include <array>

namespace fw {

namespace {

constexpr bool granted = true;
constexpr bool refused = false;

constexpr std::array groups = {
    std::string_view("app"),  std::string_view("event"),   std::string_view("image"),
    std::string_view("menu"), std::string_view("path"),    std::string_view("resources"),
    std::string_view("tray"), std::string_view("webview"), std::string_view("window"),
};

constexpr operation_info operation(std::string_view name, bool in_default) {
    return {name, name.substr(0, name.find(':')), in_default};
}

constexpr std::array catalogue = {
    // Application information.
    operation("app:name", granted),
    operation("app:version", granted),
    operation("app:identifier", granted),
    operation("app:framework_version", granted),
    operation("app:bundle_type", granted),
    operation("app:supports_multiple_windows", granted),
    operation("app:register_listener", granted),
    operation("app:remove_listener", granted),
    operation("app:hide", refused),
    operation("app:show", refused),
    operation("app:set_theme", refused),
    operation("app:default_window_icon", refused),
    operation("app:data_store_identifiers", refused),
    operation("app:remove_data_store", refused),
    // Events.
    operation("event:emit", granted),
    operation("event:emit_to", granted),
    operation("event:listen", granted),
    operation("event:unlisten", granted),
    // Images.
    operation("image:from_bytes", granted),
    operation("image:from_path", granted),
    operation("image:new", granted),
    operation("image:rgba", granted),
    operation("image:size", granted),
    // Menus.
    operation("menu:new", granted),
    operation("menu:default", granted),
    operation("menu:get", granted),
    operation("menu:items", granted),
    operation("menu:append", granted),
    operation("menu:prepend", granted),
    operation("menu:insert", granted),
    operation("menu:remove", granted),
    operation("menu:remove_at", granted),
    operation("menu:popup", granted),
    operation("menu:text", granted),
    operation("menu:set_text", granted),
    operation("menu:is_enabled", granted),
    operation("menu:set_enabled", granted),
    operation("menu:is_checked", granted),
    operation("menu:set_checked", granted),
    operation("menu:set_accelerator", granted),
    operation("menu:set_icon", granted),
    operation("menu:set_as_app_menu", granted),
    operation("menu:set_as_window_menu", granted),
    operation("menu:set_as_macos_window_menu", granted),
    operation("menu:set_as_macos_help_menu", granted),
    // Paths.
    operation("path:resolve_directory", granted),
    operation("path:resolve", granted),
    operation("path:normalize", granted),
    operation("path:join", granted),
    operation("path:dirname", granted),
    operation("path:basename", granted),
    operation("path:extname", granted),
    operation("path:is_absolute", granted),
    // Resources.
    operation("resources:close", granted),
    // Tray icons.
    operation("tray:new", granted),
    operation("tray:get_by_id", granted),
    operation("tray:remove_by_id", granted),
    operation("tray:set_icon", granted),
    operation("tray:set_icon_as_template", granted),
    operation("tray:set_icon_with_as_template", granted),
    operation("tray:set_menu", granted),
    operation("tray:set_show_menu_on_left_click", granted),
    operation("tray:set_temp_dir_path", granted),
    operation("tray:set_title", granted),
    operation("tray:set_tooltip", granted),
    operation("tray:set_visible", granted),
    // Web views.
    operation("webview:list", granted),
    operation("webview:position", granted),
    operation("webview:size", granted),
    operation("webview:toggle_devtools", granted),
    operation("webview:create", refused),
    operation("webview:navigate", refused),
    operation("webview:set_position", refused),
    operation("webview:set_size", refused),
    operation("webview:set_focus", refused),
    operation("webview:set_zoom", refused),
    operation("webview:close", refused),
    operation("webview:reparent", refused),
    operation("webview:clear_browsing_data", refused),
    // Window state.
    operation("window:list", granted),
    operation("window:title", granted),
    operation("window:theme", granted),
    operation("window:scale_factor", granted),
    operation("window:inner_position", granted),
    operation("window:outer_position", granted),
    operation("window:inner_size", granted),
    operation("window:outer_size", granted),
    operation("window:current_monitor", granted),
    operation("window:primary_monitor", granted),
    operation("window:available_monitors", granted),
    operation("window:monitor_from_point", granted),
    operation("window:cursor_position", granted),
    operation("window:is_fullscreen", granted),
    operation("window:is_minimized", granted),
    operation("window:is_maximized", granted),
    operation("window:is_focused", granted),
    operation("window:is_decorated", granted),
    operation("window:is_resizable", granted),
    operation("window:is_maximizable", granted),
    operation("window:is_minimizable", granted),
    operation("window:is_closable", granted),
    operation("window:is_visible", granted),
    operation("window:is_enabled", granted),
    operation("window:is_always_on_top", granted),
    operation("window:activity_name", granted),
    operation("window:scene_identifier", granted),
    operation("window:toggle_maximize", granted),
    operation("window:create", refused),
    operation("window:close", refused),
    operation("window:destroy", refused),
    operation("window:hide", refused),
    operation("window:show", refused),
    operation("window:set_position", refused),
    operation("window:set_size", refused),
    operation("window:set_min_size", refused),
    operation("window:set_max_size", refused),
    operation("window:set_title", refused),
    operation("window:minimize", refused),
    operation("window:unminimize", refused),
    operation("window:maximize", refused),
    operation("window:unmaximize", refused),
    operation("window:set_fullscreen", refused),
    operation("window:set_focus", refused),
    operation("window:set_decorations", refused),
    operation("window:set_always_on_top", refused),
    operation("window:set_resizable", refused),
    operation("window:set_icon", refused),
    operation("window:set_cursor_icon", refused),
    operation("window:set_cursor_position", refused),
    operation("window:set_cursor_visible", refused),
    operation("window:set_skip_taskbar", refused),
    operation("window:request_user_attention", refused),
    operation("window:start_dragging", refused),
    operation("window:start_resize_dragging", refused),
};

} // namespace

std::span<operation_info const> operation_catalogue() noexcept {
    return catalogue;
}

operation_info const* find_operation(std::string_view name) noexcept {
    auto const found = std::ranges::find(catalogue, name, &operation_info::name);
    return found == catalogue.end() ? nullptr : &*found;
}

std::span<std::string_view const> operation_groups() noexcept {
    return groups;
}

} // namespace fw
