// The menu model: pages build menus as resources of their document; the core hands the backend what each
// window's menu bar and each tray icon shows, and turns the user's choices into events for the creating
// document.
#include "menus.hpp"

#include "page_state.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace fw {

namespace {

using json = nlohmann::json;
using kind = menu_entry::kind;

// The handler that an activation of `id` goes to: its own, else the nearest container's that has one.
held_resource* handler_of(runtime& rt, std::uint32_t id) {
    for (std::optional<std::uint32_t> at = id; at;) {
        auto* r = rt.find_resource(*at);
        auto* e = r ? std::get_if<menu_entry>(&r->value) : nullptr;
        if (!e)
            return nullptr;
        if (e->handler)
            return r;
        at = e->parent;
    }
    return nullptr;
}

// True when `id` lies in the tree below `root` (or is it).
bool lies_below(runtime const& rt, std::uint32_t id, std::uint32_t root) {
    for (std::optional<std::uint32_t> at = id; at;) {
        if (*at == root)
            return true;
        auto const* e = rt.find_resource_as<menu_entry>(*at);
        at = e ? e->parent : std::nullopt;
    }
    return false;
}

void activate_item(runtime& rt, std::uint32_t root, std::uint32_t id) {
    auto* entry = rt.find_resource_as<menu_entry>(id);
    // What the user saw may have changed since; a removed or disabled item does nothing.
    if (!entry || !entry->enabled || !lies_below(rt, id, root) ||
        (entry->what != kind::item && entry->what != kind::check))
        return;
    bool const check = entry->what == kind::check;
    if (check)
        entry->checked = !entry->checked;
    json const payload = {{"id", entry->id}, {"checked", check ? json(entry->checked) : json(nullptr)}};
    if (check)
        refresh_menus(rt);
    if (auto* owner = handler_of(rt, id))
        deliver_event(rt, owner->webview, owner->origin, *std::get<menu_entry>(owner->value).handler,
                      {{"event", "menu"}, {"id", id}, {"payload", payload}});
}

// What the backend shows of an entry and everything below it.
backend::menu_item shown_item(runtime const& rt, std::uint32_t id, menu_entry const& entry) {
    backend::menu_item item{.rid = id,
                            .kind = backend::menu_item_kind::action,
                            .text = entry.text,
                            .enabled = entry.enabled,
                            .checked = entry.checked,
                            .shortcut = entry.shortcut,
                            .icon = entry.icon,
                            .edit = entry.edit,
                            .items = {}};
    switch (entry.what) {
    case kind::check:
        item.kind = backend::menu_item_kind::check;
        break;
    case kind::separator:
        item.kind = backend::menu_item_kind::separator;
        break;
    case kind::edit:
        item.kind = backend::menu_item_kind::edit;
        break;
    case kind::menu:
    case kind::submenu:
        item.kind = backend::menu_item_kind::submenu;
        for (auto child : entry.items)
            if (auto const* e = rt.find_resource_as<menu_entry>(child))
                item.items.push_back(shown_item(rt, child, *e));
        break;
    case kind::item:
        break;
    }
    return item;
}

} // namespace

std::string_view kind_name(menu_entry::kind k) {
    switch (k) {
    case kind::menu:
        return "menu";
    case kind::submenu:
        return "submenu";
    case kind::item:
        return "item";
    case kind::check:
        return "check";
    case kind::separator:
        return "separator";
    case kind::edit:
        return "edit";
    }
    return "item";
}

bool is_container(menu_entry::kind k) {
    return k == kind::menu || k == kind::submenu;
}

std::string describe(std::uint32_t id, menu_entry const& entry) {
    return std::string(kind_name(entry.what)) + " " + std::to_string(id);
}

std::optional<backend::menu> shown_menu(runtime const& rt, std::optional<std::uint32_t> id) {
    auto const* entry = id ? rt.find_resource_as<menu_entry>(*id) : nullptr;
    if (!entry || !is_container(entry->what))
        return std::nullopt;
    return backend::menu{*id, shown_item(rt, *id, *entry).items};
}

void detach_menu_entry(runtime& rt, std::uint32_t id) {
    auto* entry = rt.find_resource_as<menu_entry>(id);
    if (!entry)
        return;
    if (entry->parent) {
        if (auto* container = rt.find_resource_as<menu_entry>(*entry->parent))
            std::erase(container->items, id);
    }
    // What it held stands nowhere now, and may go into another menu.
    for (auto child : entry->items)
        if (auto* e = rt.find_resource_as<menu_entry>(child))
            e->parent.reset();
}

void refresh_menus(runtime& rt) {
    auto const valid = [&](std::optional<std::uint32_t> id) {
        auto* e = id ? rt.find_resource_as<menu_entry>(*id) : nullptr;
        return e && e->what == kind::menu;
    };
    if (!valid(rt.app_menu))
        rt.app_menu.reset();
    auto const app_bar = shown_menu(rt, rt.app_menu);
    for (auto& window : rt.windows) {
        if (!valid(window.menu))
            window.menu.reset();
        backend::show_menu_bar(*window.native, window.menu ? shown_menu(rt, window.menu) : app_bar);
    }
    for (auto& r : rt.resources) {
        auto* tray = std::get_if<tray_entry>(&r.value);
        if (!tray)
            continue;
        if (!valid(tray->menu))
            tray->menu.reset();
        backend::tray_icon shown = tray->shown;
        shown.items = shown_menu(rt, tray->menu);
        if (shown == tray->shown)
            continue;
        tray->shown = std::move(shown);
        if (tray->native)
            backend::update_tray(*tray->native, tray->shown);
    }
}

namespace core {

void menu_activated(runtime& rt, backend::native_window& window, std::uint32_t root, std::uint32_t item) {
    if (rt.find_window(window))
        activate_item(rt, root, item);
}

void tray_menu_activated(runtime& rt, std::uint32_t tray, std::uint32_t item) {
    auto* t = rt.find_resource_as<tray_entry>(tray);
    if (t && t->menu)
        activate_item(rt, *t->menu, item);
}

void tray_activated(runtime& rt, std::uint32_t tray, tray_action action, std::optional<backend::point> at) {
    auto* r = rt.find_resource(tray);
    auto* t = r ? std::get_if<tray_entry>(&r->value) : nullptr;
    if (!t || !t->handler)
        return;
    constexpr std::string_view names[] = {"click", "double_click", "middle_click", "right_click"};
    json const payload = {{"id", t->id},
                          {"action", names[static_cast<int>(action)]},
                          {"position", at ? json{{"x", at->x}, {"y", at->y}} : json(nullptr)}};
    deliver_event(rt, r->webview, r->origin, *t->handler,
                  {{"event", "tray"}, {"id", tray}, {"payload", payload}});
}

} // namespace core

} // namespace fw
