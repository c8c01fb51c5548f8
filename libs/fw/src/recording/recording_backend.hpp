#pragma once

// What the recording backend keeps of what the core handed it, for the unit tests and the fuzz targets.
#include "../backend.hpp"

#include <optional>
#include <string>
#include <vector>

namespace fw::recording {

// Whether a tray host runs: when not, creating a tray icon fails as on a desktop without one.
extern bool tray_host;

// The document-start scripts that the core gave the window when it was built, in their order.
std::vector<std::string> const& document_start_scripts(backend::native_window const& window);
// The scripts that the core ran in a window's page since the last call, oldest first.
std::vector<std::string> take_scripts(backend::native_window& window);
// The menu bar that the window shows now.
std::optional<backend::menu> const& menu_bar(backend::native_window const& window);
// The menus popped up in the window since the last call.
std::vector<backend::menu> take_popups(backend::native_window& window);
// What a tray icon shows now.
backend::tray_icon const& shown(backend::native_tray const& tray);

} // namespace fw::recording
