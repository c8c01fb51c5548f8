#pragma once

// The handlers of the catalogue's operations, by group; each group's live in <group>_operations.cpp, the
// menus' in menu_<concern>_operations.cpp. The handlers read their arguments through arguments.hpp and write
// every JSON answer; what only the platform knows they ask the backend as typed questions.
#include "operation.hpp"

#include <nlohmann/json.hpp>

namespace fw {

using answer = result<nlohmann::json>;

// Application information (app_operations.cpp).
[[nodiscard]] answer app_name(operation_call const& call);
[[nodiscard]] answer app_version(operation_call const& call);
[[nodiscard]] answer app_identifier(operation_call const& call);
[[nodiscard]] answer app_framework_version(operation_call const& call);
[[nodiscard]] answer app_bundle_type(operation_call const& call);
[[nodiscard]] answer app_supports_multiple_windows(operation_call const& call);

// Events between pages and the application (event_operations.cpp).
[[nodiscard]] answer event_emit(operation_call const& call);
[[nodiscard]] answer event_emit_to(operation_call const& call);
[[nodiscard]] answer event_listen(operation_call const& call);
[[nodiscard]] answer event_listen_to_app(operation_call const& call);
[[nodiscard]] answer event_unlisten(operation_call const& call);

// Images that pages hold (image_operations.cpp).
[[nodiscard]] answer image_from_bytes(operation_call const& call);
[[nodiscard]] answer image_from_path(operation_call const& call);
[[nodiscard]] answer image_new(operation_call const& call);
[[nodiscard]] answer image_rgba(operation_call const& call);
[[nodiscard]] answer image_size(operation_call const& call);

// Path texts and the platform's folders (path_operations.cpp).
[[nodiscard]] answer path_resolve_directory(operation_call const& call);
[[nodiscard]] answer path_resolve(operation_call const& call);
[[nodiscard]] answer path_normalize(operation_call const& call);
[[nodiscard]] answer path_join(operation_call const& call);
[[nodiscard]] answer path_dirname(operation_call const& call);
[[nodiscard]] answer path_basename(operation_call const& call);
[[nodiscard]] answer path_extname(operation_call const& call);
[[nodiscard]] answer path_is_absolute(operation_call const& call);

// Held resources of any kind (resource_operations.cpp).
[[nodiscard]] answer resources_close(operation_call const& call);

// Windows, web views and the desktop (window_operations.cpp).
[[nodiscard]] answer window_list(operation_call const& call);
[[nodiscard]] answer window_title(operation_call const& call);
[[nodiscard]] answer window_theme(operation_call const& call);
[[nodiscard]] answer window_scale_factor(operation_call const& call);
[[nodiscard]] answer window_inner_position(operation_call const& call);
[[nodiscard]] answer window_outer_position(operation_call const& call);
[[nodiscard]] answer window_inner_size(operation_call const& call);
[[nodiscard]] answer window_outer_size(operation_call const& call);
[[nodiscard]] answer window_current_monitor(operation_call const& call);
[[nodiscard]] answer window_primary_monitor(operation_call const& call);
[[nodiscard]] answer window_available_monitors(operation_call const& call);
[[nodiscard]] answer window_monitor_from_point(operation_call const& call);
[[nodiscard]] answer window_cursor_position(operation_call const& call);
// "window:is_<flag>": the flag that the operation's name ends in.
[[nodiscard]] answer window_is_flag(operation_call const& call);
// Roles of mobile platforms alone.
[[nodiscard]] answer window_mobile_only(operation_call const& call);
[[nodiscard]] answer window_toggle_maximize(operation_call const& call);
[[nodiscard]] answer webview_list(operation_call const& call);
[[nodiscard]] answer webview_position(operation_call const& call);
[[nodiscard]] answer webview_size(operation_call const& call);
[[nodiscard]] answer webview_toggle_devtools(operation_call const& call);

// Menus that pages build: the tree (menu_tree_operations.cpp), one entry's properties
// (menu_entry_operations.cpp), and where a menu shows (menu_display_operations.cpp).
[[nodiscard]] answer menu_new(operation_call const& call);
[[nodiscard]] answer menu_default(operation_call const& call);
[[nodiscard]] answer menu_get(operation_call const& call);
[[nodiscard]] answer menu_items(operation_call const& call);
[[nodiscard]] answer menu_append(operation_call const& call);
[[nodiscard]] answer menu_prepend(operation_call const& call);
[[nodiscard]] answer menu_insert(operation_call const& call);
[[nodiscard]] answer menu_remove(operation_call const& call);
[[nodiscard]] answer menu_remove_at(operation_call const& call);
[[nodiscard]] answer menu_popup(operation_call const& call);
[[nodiscard]] answer menu_text(operation_call const& call);
[[nodiscard]] answer menu_set_text(operation_call const& call);
[[nodiscard]] answer menu_is_enabled(operation_call const& call);
[[nodiscard]] answer menu_set_enabled(operation_call const& call);
[[nodiscard]] answer menu_is_checked(operation_call const& call);
[[nodiscard]] answer menu_set_checked(operation_call const& call);
[[nodiscard]] answer menu_set_accelerator(operation_call const& call);
[[nodiscard]] answer menu_set_icon(operation_call const& call);
[[nodiscard]] answer menu_set_as_app_menu(operation_call const& call);
[[nodiscard]] answer menu_set_as_window_menu(operation_call const& call);
// The application's window menu and help menu are roles of macOS alone.
[[nodiscard]] answer menu_macos_only(operation_call const& call);

// Tray icons that pages make (tray_operations.cpp).
[[nodiscard]] answer tray_new(operation_call const& call);
[[nodiscard]] answer tray_get_by_id(operation_call const& call);
[[nodiscard]] answer tray_remove_by_id(operation_call const& call);
[[nodiscard]] answer tray_set_icon(operation_call const& call);
[[nodiscard]] answer tray_set_icon_as_template(operation_call const& call);
[[nodiscard]] answer tray_set_icon_with_as_template(operation_call const& call);
[[nodiscard]] answer tray_set_menu(operation_call const& call);
[[nodiscard]] answer tray_set_show_menu_on_left_click(operation_call const& call);
[[nodiscard]] answer tray_set_temp_dir_path(operation_call const& call);
[[nodiscard]] answer tray_set_title(operation_call const& call);
[[nodiscard]] answer tray_set_tooltip(operation_call const& call);
[[nodiscard]] answer tray_set_visible(operation_call const& call);

} // namespace fw
