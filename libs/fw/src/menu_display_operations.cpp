// The menu operations that show a page's menu: as a popup in its window, or as the menu bar of its window or
// of every window without one of its own.
#include "menu_arguments.hpp"
#include "menus.hpp"

#include <algorithm>
#include <cmath>
#include <fw/access.hpp>

namespace fw {

namespace {

using json = nlohmann::json;
using kind = menu_entry::kind;

// A menu that a page shows as a bar: one of its own, or none.
std::optional<std::uint32_t> bar_argument(operation_call const& call) {
    auto const id = optional_rid(call.args, "rid");
    if (id && own_entry(call, *id).what != kind::menu)
        throw bad_arguments{describe(*id, own_entry(call, *id)) +
                            " is no menu; only a menu can be a menu bar"};
    return id;
}

} // namespace

answer menu_popup(operation_call const& call) {
    auto const id = rid_of(member(call.args, "rid"), "rid");
    menu_entry const& entry = own_entry(call, id);
    if (!is_container(entry.what))
        throw bad_arguments{describe(id, entry) + " is no menu"};
    auto const coordinate = [&](char const* key) {
        json const& value = member(call.args, key);
        if (!value.is_number() || std::abs(value.get<double>()) > 1e6)
            throw bad_arguments{std::string("`") + key + "` must be a number of pixels"};
        return static_cast<int>(std::lround(value.get<double>()));
    };
    backend::point const at{coordinate("x"), coordinate("y")};
    auto const* window = call.rt.find_window(call.who.window);
    if (!window)
        throw bad_arguments{"the calling page has no window"};
    auto shown = shown_menu(call.rt, id);
    if (auto popped = backend::popup_menu(*window->native, *shown, at); !popped)
        return std::unexpected(popped.error());
    return nullptr;
}

answer menu_set_as_app_menu(operation_call const& call) {
    call.rt.app_menu = bar_argument(call);
    return refreshed(call.rt);
}

answer menu_set_as_window_menu(operation_call const& call) {
    auto const bar = bar_argument(call);
    std::string const label =
        call.args.contains("label") ? string_member(call.args, "label") : call.who.window;
    // A page's menus are its own document's: it dresses its own window only.
    if (label != call.who.window)
        throw bad_arguments{"a page can set the menu of its own window only"};
    auto const found = std::ranges::find(call.rt.windows, label, &open_window::label);
    if (found == call.rt.windows.end())
        throw bad_arguments{"no window with the label '" + label + "'"};
    found->menu = bar;
    return refreshed(call.rt);
}

answer menu_macos_only(operation_call const& call) {
    return fail(std::string(call.name) +
                " does not apply to this platform: the application's window and help menus are "
                "roles of macOS only");
}

} // namespace fw
