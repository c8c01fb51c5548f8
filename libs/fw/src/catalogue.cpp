// The operation catalogue: every operation that pages can call, its group, whether the group's default set
// grants it, and its handler (operations.hpp).
#include "catalogue.hpp"

#include "operations.hpp"

#include <algorithm>
#include <array>

namespace fw {

namespace {

constexpr std::string_view no_local_files = "remote pages may not read local files";

constexpr std::array groups = {
    std::string_view("app"),  std::string_view("event"),   std::string_view("image"),
    std::string_view("menu"), std::string_view("path"),    std::string_view("resources"),
    std::string_view("tray"), std::string_view("webview"), std::string_view("window"),
};

constexpr bool in_default_set = true;
constexpr bool outside_default_set = false;

constexpr operation_info operation(std::string_view name, bool in_default, operation_handler handler,
                                   std::string_view remote_refusal = {}) {
    return {name, name.substr(0, name.find(':')), in_default, remote_refusal, handler};
}

constexpr std::array catalogue = {
    // Application information.
    operation("app:name", in_default_set, &app_name),
    operation("app:version", in_default_set, &app_version),
    operation("app:identifier", in_default_set, &app_identifier),
    operation("app:framework_version", in_default_set, &app_framework_version),
    operation("app:bundle_type", in_default_set, &app_bundle_type),
    operation("app:supports_multiple_windows", in_default_set, &app_supports_multiple_windows),
    operation("app:register_listener", in_default_set, &event_listen_to_app),
    operation("app:remove_listener", in_default_set, &event_unlisten),
    operation("app:hide", outside_default_set, nullptr),
    operation("app:show", outside_default_set, nullptr),
    operation("app:set_theme", outside_default_set, nullptr),
    operation("app:default_window_icon", outside_default_set, nullptr),
    operation("app:data_store_identifiers", outside_default_set, nullptr),
    operation("app:remove_data_store", outside_default_set, nullptr),
    // Events.
    operation("event:emit", in_default_set, &event_emit),
    operation("event:emit_to", in_default_set, &event_emit_to),
    operation("event:listen", in_default_set, &event_listen),
    operation("event:unlisten", in_default_set, &event_unlisten),
    // Images. A file path names the user's files: only the built-in pages, which the program carries, may
    // have
    // them read.
    operation("image:from_bytes", in_default_set, &image_from_bytes),
    operation("image:from_path", in_default_set, &image_from_path, no_local_files),
    operation("image:new", in_default_set, &image_new),
    operation("image:rgba", in_default_set, &image_rgba),
    operation("image:size", in_default_set, &image_size),
    // Menus.
    operation("menu:new", in_default_set, &menu_new),
    operation("menu:default", in_default_set, &menu_default),
    operation("menu:get", in_default_set, &menu_get),
    operation("menu:items", in_default_set, &menu_items),
    operation("menu:append", in_default_set, &menu_append),
    operation("menu:prepend", in_default_set, &menu_prepend),
    operation("menu:insert", in_default_set, &menu_insert),
    operation("menu:remove", in_default_set, &menu_remove),
    operation("menu:remove_at", in_default_set, &menu_remove_at),
    operation("menu:popup", in_default_set, &menu_popup),
    operation("menu:text", in_default_set, &menu_text),
    operation("menu:set_text", in_default_set, &menu_set_text),
    operation("menu:is_enabled", in_default_set, &menu_is_enabled),
    operation("menu:set_enabled", in_default_set, &menu_set_enabled),
    operation("menu:is_checked", in_default_set, &menu_is_checked),
    operation("menu:set_checked", in_default_set, &menu_set_checked),
    operation("menu:set_accelerator", in_default_set, &menu_set_accelerator),
    operation("menu:set_icon", in_default_set, &menu_set_icon),
    operation("menu:set_as_app_menu", in_default_set, &menu_set_as_app_menu),
    operation("menu:set_as_window_menu", in_default_set, &menu_set_as_window_menu),
    operation("menu:set_as_macos_window_menu", in_default_set, &menu_macos_only),
    operation("menu:set_as_macos_help_menu", in_default_set, &menu_macos_only),
    // Paths: text work on POSIX-form paths, plus the platform's folders.
    operation("path:resolve_directory", in_default_set, &path_resolve_directory),
    operation("path:resolve", in_default_set, &path_resolve),
    operation("path:normalize", in_default_set, &path_normalize),
    operation("path:join", in_default_set, &path_join),
    operation("path:dirname", in_default_set, &path_dirname),
    operation("path:basename", in_default_set, &path_basename),
    operation("path:extname", in_default_set, &path_extname),
    operation("path:is_absolute", in_default_set, &path_is_absolute),
    // Resources.
    operation("resources:close", in_default_set, &resources_close),
    // Tray icons.
    operation("tray:new", in_default_set, &tray_new),
    operation("tray:get_by_id", in_default_set, &tray_get_by_id),
    operation("tray:remove_by_id", in_default_set, &tray_remove_by_id),
    operation("tray:set_icon", in_default_set, &tray_set_icon),
    operation("tray:set_icon_as_template", in_default_set, &tray_set_icon_as_template),
    operation("tray:set_icon_with_as_template", in_default_set, &tray_set_icon_with_as_template),
    operation("tray:set_menu", in_default_set, &tray_set_menu),
    operation("tray:set_show_menu_on_left_click", in_default_set, &tray_set_show_menu_on_left_click),
    operation("tray:set_temp_dir_path", in_default_set, &tray_set_temp_dir_path),
    operation("tray:set_title", in_default_set, &tray_set_title),
    operation("tray:set_tooltip", in_default_set, &tray_set_tooltip),
    operation("tray:set_visible", in_default_set, &tray_set_visible),
    // Web views.
    operation("webview:list", in_default_set, &webview_list),
    operation("webview:position", in_default_set, &webview_position),
    operation("webview:size", in_default_set, &webview_size),
    operation("webview:toggle_devtools", in_default_set, &webview_toggle_devtools),
    operation("webview:create", outside_default_set, nullptr),
    operation("webview:navigate", outside_default_set, nullptr),
    operation("webview:set_position", outside_default_set, nullptr),
    operation("webview:set_size", outside_default_set, nullptr),
    operation("webview:set_focus", outside_default_set, nullptr),
    operation("webview:set_zoom", outside_default_set, nullptr),
    operation("webview:close", outside_default_set, nullptr),
    operation("webview:reparent", outside_default_set, nullptr),
    operation("webview:clear_browsing_data", outside_default_set, nullptr),
    // Window state.
    operation("window:list", in_default_set, &window_list),
    operation("window:title", in_default_set, &window_title),
    operation("window:theme", in_default_set, &window_theme),
    operation("window:scale_factor", in_default_set, &window_scale_factor),
    operation("window:inner_position", in_default_set, &window_inner_position),
    operation("window:outer_position", in_default_set, &window_outer_position),
    operation("window:inner_size", in_default_set, &window_inner_size),
    operation("window:outer_size", in_default_set, &window_outer_size),
    operation("window:current_monitor", in_default_set, &window_current_monitor),
    operation("window:primary_monitor", in_default_set, &window_primary_monitor),
    operation("window:available_monitors", in_default_set, &window_available_monitors),
    operation("window:monitor_from_point", in_default_set, &window_monitor_from_point),
    operation("window:cursor_position", in_default_set, &window_cursor_position),
    operation("window:is_fullscreen", in_default_set, &window_is_flag),
    operation("window:is_minimized", in_default_set, &window_is_flag),
    operation("window:is_maximized", in_default_set, &window_is_flag),
    operation("window:is_focused", in_default_set, &window_is_flag),
    operation("window:is_decorated", in_default_set, &window_is_flag),
    operation("window:is_resizable", in_default_set, &window_is_flag),
    operation("window:is_maximizable", in_default_set, &window_is_flag),
    operation("window:is_minimizable", in_default_set, &window_is_flag),
    operation("window:is_closable", in_default_set, &window_is_flag),
    operation("window:is_visible", in_default_set, &window_is_flag),
    operation("window:is_enabled", in_default_set, &window_is_flag),
    operation("window:is_always_on_top", in_default_set, &window_is_flag),
    operation("window:activity_name", in_default_set, &window_mobile_only),
    operation("window:scene_identifier", in_default_set, &window_mobile_only),
    operation("window:toggle_maximize", in_default_set, &window_toggle_maximize),
    operation("window:create", outside_default_set, nullptr),
    operation("window:close", outside_default_set, nullptr),
    operation("window:destroy", outside_default_set, nullptr),
    operation("window:hide", outside_default_set, nullptr),
    operation("window:show", outside_default_set, nullptr),
    operation("window:set_position", outside_default_set, nullptr),
    operation("window:set_size", outside_default_set, nullptr),
    operation("window:set_min_size", outside_default_set, nullptr),
    operation("window:set_max_size", outside_default_set, nullptr),
    operation("window:set_title", outside_default_set, nullptr),
    operation("window:minimize", outside_default_set, nullptr),
    operation("window:unminimize", outside_default_set, nullptr),
    operation("window:maximize", outside_default_set, nullptr),
    operation("window:unmaximize", outside_default_set, nullptr),
    operation("window:set_fullscreen", outside_default_set, nullptr),
    operation("window:set_focus", outside_default_set, nullptr),
    operation("window:set_decorations", outside_default_set, nullptr),
    operation("window:set_always_on_top", outside_default_set, nullptr),
    operation("window:set_resizable", outside_default_set, nullptr),
    operation("window:set_icon", outside_default_set, nullptr),
    operation("window:set_cursor_icon", outside_default_set, nullptr),
    operation("window:set_cursor_position", outside_default_set, nullptr),
    operation("window:set_cursor_visible", outside_default_set, nullptr),
    operation("window:set_skip_taskbar", outside_default_set, nullptr),
    operation("window:request_user_attention", outside_default_set, nullptr),
    operation("window:start_dragging", outside_default_set, nullptr),
    operation("window:start_resize_dragging", outside_default_set, nullptr),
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
