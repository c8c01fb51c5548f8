// The operations on held resources of any kind.
#include "arguments.hpp"
#include "menus.hpp"
#include "operations.hpp"

namespace fw {

// A menu entry leaves the menu that holds it; a tray icon leaves the tray; a menu bar made of a released menu
// goes away.
answer resources_close(operation_call const& call) {
    held_resource const& closed = resource_argument(call);
    auto const id = closed.id;
    // Menus and tray icons show copies of images: a released image changes nothing that is shown.
    bool const shown = !std::holds_alternative<held_image>(closed.value);
    detach_menu_entry(call.rt, id);
    std::erase_if(call.rt.resources, [id](held_resource const& r) { return r.id == id; });
    if (shown)
        refresh_menus(call.rt);
    return nullptr;
}

} // namespace fw
