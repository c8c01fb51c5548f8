#pragma once

// Menus and tray icons that pages build: the model and its bounds are the core's, the backend shows what the
// core hands it (backend.hpp).
#include "backend.hpp"
#include "catalogue.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace fw {

// What one web view's pages may hold at a time, and how large each part may be.
inline constexpr std::size_t max_page_menu_entries = 1024; // menus and menu items together
inline constexpr std::size_t max_menu_items = 256;         // in one menu or submenu
inline constexpr std::size_t max_menu_depth = 16;          // submenus inside one another
inline constexpr std::size_t max_menu_text_bytes = 1024;   // texts, titles and tooltips
inline constexpr std::size_t max_identifier_bytes = 256;
inline constexpr std::uint32_t max_menu_icon_side = 64;
inline constexpr std::size_t max_page_trays = 8;
inline constexpr std::uint32_t max_tray_icon_side = 256;

// Reads a key with modifiers, such as "Ctrl+Shift+K", "CmdOrCtrl+F5" or "Alt+Plus"; the error says what
// is wrong with the text.
result<backend::accelerator> parse_accelerator(std::string_view text);

using menu_answer = result<nlohmann::json>;

menu_answer menu_new(operation_call const& call);
menu_answer menu_default(operation_call const& call);
menu_answer menu_get(operation_call const& call);
menu_answer menu_items(operation_call const& call);
menu_answer menu_append(operation_call const& call);
menu_answer menu_prepend(operation_call const& call);
menu_answer menu_insert(operation_call const& call);
menu_answer menu_remove(operation_call const& call);
menu_answer menu_remove_at(operation_call const& call);
menu_answer menu_popup(operation_call const& call);
menu_answer menu_text(operation_call const& call);
menu_answer menu_set_text(operation_call const& call);
menu_answer menu_is_enabled(operation_call const& call);
menu_answer menu_set_enabled(operation_call const& call);
menu_answer menu_is_checked(operation_call const& call);
menu_answer menu_set_checked(operation_call const& call);
menu_answer menu_set_accelerator(operation_call const& call);
menu_answer menu_set_icon(operation_call const& call);
menu_answer menu_set_as_app_menu(operation_call const& call);
menu_answer menu_set_as_window_menu(operation_call const& call);
// The application's window menu and help menu are roles of macOS alone.
menu_answer menu_macos_only(operation_call const& call);

menu_answer tray_new(operation_call const& call);
menu_answer tray_get_by_id(operation_call const& call);
menu_answer tray_remove_by_id(operation_call const& call);
menu_answer tray_set_icon(operation_call const& call);
menu_answer tray_set_icon_as_template(operation_call const& call);
menu_answer tray_set_icon_with_as_template(operation_call const& call);
menu_answer tray_set_menu(operation_call const& call);
menu_answer tray_set_show_menu_on_left_click(operation_call const& call);
menu_answer tray_set_temp_dir_path(operation_call const& call);
menu_answer tray_set_title(operation_call const& call);
menu_answer tray_set_tooltip(operation_call const& call);
menu_answer tray_set_visible(operation_call const& call);

// Removes a menu entry from the menu that holds it, before the entry itself goes.
void detach_menu_entry(runtime& rt, std::uint32_t id);

} // namespace fw
