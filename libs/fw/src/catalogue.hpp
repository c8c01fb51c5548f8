#pragma once

// The framework's operation catalogue: every operation that pages can call, by group.
#include <span>
#include <string_view>

namespace fw {

struct operation_info {
    std::string_view name;  // "<group>:<operation>", as pages call it
    std::string_view group; // the prefix before ':'
    bool in_default_set;    // granted by the group's "<group>:default" permission set
};

// All operations, grouped; the default sets hold what a page may be given without risk to the user's
// desktop (reading state, events, paths, images); changes to windows, web views and the application are
// outside them.
std::span<operation_info const> operation_catalogue() noexcept;
operation_info const* find_operation(std::string_view name) noexcept;
// The nine groups, in catalogue order.
std::span<std::string_view const> operation_groups() noexcept;

} // namespace fw
