// What the menu operations share.
#include "menu_arguments.hpp"

#include "accelerator.hpp"
#include "menus.hpp"

namespace fw {

using kind = menu_entry::kind;

menu_entry& entry_argument(operation_call const& call, char const* key) {
    return own_entry(call, rid_of(member(call.args, key), key));
}

void require_property(kind k, menu_property p) {
    switch (p) {
    case menu_property::text:
    case menu_property::icon:
        if (k == kind::menu || k == kind::separator)
            throw bad_arguments{"a " + std::string(kind_name(k)) +
                                (p == menu_property::text ? " has no text" : " has no icon")};
        return;
    case menu_property::checked:
        if (k != kind::check)
            throw bad_arguments{"only a check item can be checked"};
        return;
    case menu_property::accelerator:
        if (k != kind::item && k != kind::check)
            throw bad_arguments{"only an item or a check item can have an accelerator"};
        return;
    }
}

void set_shortcut(menu_entry& entry, nlohmann::json const& value) {
    if (value.is_null()) {
        entry.shortcut.reset();
        return;
    }
    auto parsed = parse_accelerator(bounded_text(value, "accelerator", 64));
    if (!parsed)
        throw bad_arguments{parsed.error().message()};
    entry.shortcut = *parsed;
}

answer refreshed(runtime& rt) {
    refresh_menus(rt);
    return nullptr;
}

} // namespace fw
