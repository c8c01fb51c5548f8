#pragma once

// The framework's operation catalogue: every operation that pages can call, by group, with its handler.
#include "operation.hpp"

#include <span>
#include <string_view>

namespace fw {

struct operation_info {
    std::string_view name;  // "<group>:<operation>", as pages call it
    std::string_view group; // the prefix before ':'
    bool in_default_set;    // granted by the group's "<group>:default" permission set
    // Why remote pages may not use it even where a rule grants it (empty: they may).
    std::string_view remote_refusal;
    operation_handler handler; // none: granted and decided like the others, but not available
};

// All operations, grouped. The default sets hold reading the window and web view state, toggling maximize and
// the developer tools, events, paths, images, resources, menus and tray icons; the other changes to windows,
// web views and the application are outside them.
std::span<operation_info const> operation_catalogue() noexcept;
operation_info const* find_operation(std::string_view name) noexcept;
// The nine groups, in catalogue order.
std::span<std::string_view const> operation_groups() noexcept;

} // namespace fw
