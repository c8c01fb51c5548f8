// The menu operations on one entry: its text, whether it is enabled or checked, its accelerator and its
// icon.
#include "menu_arguments.hpp"
#include "menus.hpp"

namespace fw {

answer menu_text(operation_call const& call) {
    menu_entry const& e = entry_argument(call);
    require_property(e.what, menu_property::text);
    return e.text;
}

answer menu_set_text(operation_call const& call) {
    menu_entry& e = entry_argument(call);
    require_property(e.what, menu_property::text);
    e.text = bounded_text(member(call.args, "text"), "text", max_menu_text_bytes);
    return refreshed(call.rt);
}

answer menu_is_enabled(operation_call const& call) {
    return entry_argument(call).enabled;
}

answer menu_set_enabled(operation_call const& call) {
    entry_argument(call).enabled = bool_member(call.args, "enabled");
    return refreshed(call.rt);
}

answer menu_is_checked(operation_call const& call) {
    menu_entry const& e = entry_argument(call);
    require_property(e.what, menu_property::checked);
    return e.checked;
}

answer menu_set_checked(operation_call const& call) {
    menu_entry& e = entry_argument(call);
    require_property(e.what, menu_property::checked);
    e.checked = bool_member(call.args, "checked");
    return refreshed(call.rt);
}

answer menu_set_accelerator(operation_call const& call) {
    menu_entry& e = entry_argument(call);
    require_property(e.what, menu_property::accelerator);
    set_shortcut(e, member(call.args, "accelerator"));
    return refreshed(call.rt);
}

answer menu_set_icon(operation_call const& call) {
    menu_entry& e = entry_argument(call);
    require_property(e.what, menu_property::icon);
    auto const icon = optional_member(call.args, "icon");
    auto image = icon ? std::optional(icon_argument(call, *icon, "icon", max_menu_icon_side)) : std::nullopt;
    e.icon = std::move(image);
    return refreshed(call.rt);
}

} // namespace fw
