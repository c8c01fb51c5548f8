#pragma once

// Menus and tray icons that pages build: the model and its bounds are the core's, the backend shows what the
// core hands it (backend.hpp).
#include "runtime.hpp"

#include <cstddef>
#include <optional>
#include <string>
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

// The kind's name as pages write it.
std::string_view kind_name(menu_entry::kind k);
bool is_container(menu_entry::kind k);
// "<kind> <id>", as errors name an entry.
std::string describe(std::uint32_t id, menu_entry const& entry);

// What the backend shows of the menu `id` and everything below it; none when `id` is no menu.
std::optional<backend::menu> shown_menu(runtime const& rt, std::optional<std::uint32_t> id);

// Removes a menu entry from the menu that holds it, before the entry itself goes.
void detach_menu_entry(runtime& rt, std::uint32_t id);
// Shows every window's menu bar and every tray icon as the held resources say now.
void refresh_menus(runtime& rt);

} // namespace fw
