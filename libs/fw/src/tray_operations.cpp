// The tray operations: pages make tray icons with a title, a tooltip, an icon and a menu of their own; what
// the user does with an icon comes back as an event.
#include "arguments.hpp"
#include "menus.hpp"
#include "operations.hpp"
#include "page_state.hpp"

#include <fw/access.hpp>

namespace fw {

namespace {

using json = nlohmann::json;
using kind = menu_entry::kind;

tray_entry& tray_argument(operation_call const& call) {
    auto const id = rid_of(member(call.args, "rid"), "rid");
    auto* tray = own_resource_as<tray_entry>(call, id);
    if (!tray)
        throw bad_arguments{"no tray icon with id " + std::to_string(id)};
    return *tray;
}

// A tray icon's icon: an image of the caller's, or none.
std::optional<held_image> tray_icon_argument(operation_call const& call) {
    auto const icon = optional_member(call.args, "icon");
    return icon ? std::optional(icon_argument(call, *icon, "icon", max_tray_icon_side)) : std::nullopt;
}

// The text of a tray icon's title or tooltip: a string, or null for none.
std::string optional_text(json const& args, char const* key) {
    auto const value = optional_member(args, key);
    return value ? bounded_text(*value, key, max_menu_text_bytes) : std::string();
}

std::optional<std::uint32_t> tray_menu_argument(operation_call const& call) {
    auto const id = optional_rid(call.args, "menu");
    if (id && own_entry(call, *id).what != kind::menu)
        throw bad_arguments{describe(*id, own_entry(call, *id)) + " is no menu"};
    return id;
}

// Neither backend's tray has template images (drawn in the panel's colours) or icon files.
json template_note() {
    return "this platform has no template images: the icon is shown as it is";
}

// The caller's tray icon with the page's identifier `id`.
held_resource* tray_with_id(operation_call const& call, std::string const& id) {
    for (held_resource& r : held_by<tray_entry>(call.rt, call.who.webview))
        if (std::get<tray_entry>(r.value).id == id)
            return &r;
    return nullptr;
}

// Shows what a tray icon now holds.
answer shown_now(tray_entry& tray) {
    backend::update_tray(*tray.native, tray.shown);
    return nullptr;
}

} // namespace

answer tray_new(operation_call const& call) {
    json const& args = call.args;
    if (count_held<tray_entry>(call.rt, call.who.webview) >= max_page_trays)
        return fail(std::string(call.name) + ": a page may hold at most " + std::to_string(max_page_trays) +
                    " tray icons");
    tray_entry tray;
    if (auto id = optional_member(args, "id")) {
        tray.id = bounded_text(*id, "id", max_identifier_bytes);
        if (tray_with_id(call, tray.id))
            throw bad_arguments{"a tray icon with the identifier '" + tray.id + "' exists"};
    }
    tray.shown.icon = tray_icon_argument(call);
    tray.shown.title = optional_text(args, "title");
    tray.shown.tooltip = optional_text(args, "tooltip");
    if (optional_member(args, "visible"))
        tray.shown.visible = bool_member(args, "visible");
    if (optional_member(args, "show_menu_on_left_click"))
        tray.shown.menu_on_left_click = bool_member(args, "show_menu_on_left_click");
    if (optional_member(args, "template"))
        bool_member(args, "template"); // checked; no template images here (template_note)
    tray.menu = tray_menu_argument(call);
    tray.shown.items = shown_menu(call.rt, tray.menu);
    tray.handler = handler_argument(call);
    std::uint32_t const id = call.rt.take_page_id();
    tray.shown.rid = id;
    if (tray.id.empty())
        tray.id = std::to_string(id);
    auto native = backend::create_tray(call.rt, tray.shown);
    if (!native)
        return fail(std::string(call.name) + ": " + native.error().message());
    tray.native.reset(*native, [](backend::native_tray* t) { backend::remove_tray(*t); });
    call.rt.resources.push_back({id, call.who.webview, std::move(tray), call.who.origin});
    return id;
}

answer tray_get_by_id(operation_call const& call) {
    auto* r = tray_with_id(call, bounded_text(member(call.args, "id"), "id", max_identifier_bytes));
    return r ? json(r->id) : json(nullptr);
}

answer tray_remove_by_id(operation_call const& call) {
    auto* r = tray_with_id(call, bounded_text(member(call.args, "id"), "id", max_identifier_bytes));
    if (!r)
        return false;
    std::uint32_t const id = r->id;
    std::erase_if(call.rt.resources, [id](held_resource const& h) { return h.id == id; });
    return true;
}

answer tray_set_icon(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.icon = tray_icon_argument(call);
    return shown_now(tray);
}

answer tray_set_icon_as_template(operation_call const& call) {
    tray_argument(call);
    bool_member(call.args, "template");
    return template_note();
}

answer tray_set_icon_with_as_template(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    bool_member(call.args, "template");
    tray.shown.icon = tray_icon_argument(call);
    shown_now(tray);
    return template_note();
}

answer tray_set_menu(operation_call const& call) {
    tray_argument(call).menu = tray_menu_argument(call);
    refresh_menus(call.rt);
    return nullptr;
}

answer tray_set_show_menu_on_left_click(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.menu_on_left_click = bool_member(call.args, "enabled");
    return shown_now(tray);
}

answer tray_set_temp_dir_path(operation_call const& call) {
    tray_argument(call);
    if (auto const path = optional_member(call.args, "path"))
        bounded_text(*path, "path", 4096);
    return "tray icons reach this platform's tray as pixels: no icon files are written";
}

answer tray_set_title(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.title = optional_text(call.args, "title");
    return shown_now(tray);
}

answer tray_set_tooltip(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.tooltip = optional_text(call.args, "tooltip");
    return shown_now(tray);
}

answer tray_set_visible(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.visible = bool_member(call.args, "visible");
    return shown_now(tray);
}

} // namespace fw
