#pragma once

// The window registry: the windows that are open, and what their pages hold.
#include "runtime.hpp"

#include <string_view>

namespace fw {

// Forgets what a web view's page held (event listeners, resources, the menus and tray icons it showed): its
// document has been replaced.
void forget_page(runtime& rt, std::string_view webview);

} // namespace fw
