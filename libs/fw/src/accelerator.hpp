#pragma once

// Keys with modifiers, as pages write them for menu items.
#include "backend.hpp"

#include <string_view>

namespace fw {

// Reads a key with modifiers, such as "Ctrl+Shift+K", "CmdOrCtrl+F5" or "Alt+Plus"; the error says what
// is wrong with the text.
[[nodiscard]] result<backend::accelerator> parse_accelerator(std::string_view text);

} // namespace fw
