#pragma once

// What the menu operations share: the entry that a call names, what each kind of entry may have, the
// accelerator argument, and the answer to a change of the model.
#include "arguments.hpp"
#include "operations.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace fw {

// The caller's menu or menu item named by the argument `key`.
menu_entry& entry_argument(operation_call const& call, char const* key = "rid");

// What an entry may have besides its id and state, by its kind.
enum class menu_property : std::uint8_t { text, icon, checked, accelerator };
// Refuses, with the reason, a property that an entry of the kind does not have.
void require_property(menu_entry::kind k, menu_property p);

// An accelerator text, or null for none.
void set_shortcut(menu_entry& entry, nlohmann::json const& value);

// The answer to a change of the model: what every window and tray icon shows follows it, and the page gets
// null.
[[nodiscard]] answer refreshed(runtime& rt);

} // namespace fw
