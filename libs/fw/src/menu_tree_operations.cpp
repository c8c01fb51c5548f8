// The menu operations that build the tree of a page's menus, read it and rearrange it: new menus and items
// (and the default Edit menu), what a menu holds, and putting entries into menus and taking them out, within
// the bounds.
#include "accelerator.hpp"
#include "menu_arguments.hpp"
#include "menus.hpp"
#include "page_state.hpp"

#include <algorithm>
#include <array>
#include <fw/access.hpp>

namespace fw {

namespace {

using json = nlohmann::json;
using kind = menu_entry::kind;

[[nodiscard]] result<> room_for_entries(operation_call const& call, std::size_t more) {
    if (count_held<menu_entry>(call.rt, call.who.webview) + more > max_page_menu_entries)
        return fail(std::string(call.name) + ": a page may hold at most " +
                    std::to_string(max_page_menu_entries) + " menus and menu items");
    return {};
}

// Holds a new entry; without an id of its own, its number is its id.
std::uint32_t hold_entry(operation_call const& call, menu_entry entry) {
    std::uint32_t const id = call.rt.take_page_id();
    if (entry.id.empty())
        entry.id = std::to_string(id);
    call.rt.resources.push_back({id, call.who.webview, std::move(entry), call.who.origin});
    return id;
}

// The levels of containers above and including `id`.
std::size_t depth_of(runtime const& rt, std::uint32_t id) {
    std::size_t depth = 0;
    for (std::optional<std::uint32_t> at = id; at; ++depth) {
        auto* e = rt.find_resource_as<menu_entry>(*at);
        at = e ? e->parent : std::nullopt;
    }
    return depth;
}

// The levels of submenus in and below `entry`.
std::size_t height_of(runtime const& rt, menu_entry const& entry) {
    if (!is_container(entry.what))
        return 0;
    std::size_t most = 0;
    for (auto child : entry.items)
        if (auto* e = rt.find_resource_as<menu_entry>(child))
            most = std::max(most, height_of(rt, *e));
    return most + 1;
}

// Puts the entries `ids` into `container` at `position`, all or none.
void put_items(operation_call const& call, std::uint32_t container_id, std::vector<std::uint32_t> const& ids,
               std::size_t position) {
    menu_entry& container = own_entry(call, container_id);
    if (!is_container(container.what))
        throw bad_arguments{describe(container_id, container) + " holds no items"};
    if (container.items.size() + ids.size() > max_menu_items)
        throw bad_arguments{"a menu may hold at most " + std::to_string(max_menu_items) + " items"};
    if (position > container.items.size())
        throw bad_arguments{"position " + std::to_string(position) + " is past the end of " +
                            describe(container_id, container) + ", which holds " +
                            std::to_string(container.items.size()) + " items"};
    std::size_t const depth = depth_of(call.rt, container_id);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        menu_entry const& item = own_entry(call, ids[i]);
        if (item.what == kind::menu)
            throw bad_arguments{"menu " + std::to_string(ids[i]) +
                                " cannot stand in another menu; use a submenu"};
        if (item.parent)
            throw bad_arguments{describe(ids[i], item) + " is already in menu " +
                                std::to_string(*item.parent) + "; remove it there first"};
        if (std::ranges::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) !=
            ids.begin() + static_cast<std::ptrdiff_t>(i))
            throw bad_arguments{describe(ids[i], item) + " is named twice"};
        // A container that stands nowhere yet cannot hold its own ancestor: its ancestors are only itself.
        if (ids[i] == container_id)
            throw bad_arguments{describe(ids[i], item) + " cannot hold itself"};
        if (depth + height_of(call.rt, item) > max_menu_depth)
            throw bad_arguments{"menus may nest at most " + std::to_string(max_menu_depth) + " levels deep"};
    }
    for (auto id : ids)
        own_entry(call, id).parent = container_id;
    menu_entry& into = own_entry(call, container_id);
    into.items.insert(into.items.begin() + static_cast<std::ptrdiff_t>(position), ids.begin(), ids.end());
}

std::vector<std::uint32_t> items_argument(operation_call const& call) {
    auto const single = call.args.find("item");
    if (single != call.args.end())
        return {rid_of(*single, "item")};
    json const& list = member(call.args, "items");
    if (!list.is_array())
        throw bad_arguments{"`items` must be an array of resource ids"};
    if (list.size() > max_menu_items)
        throw bad_arguments{"a menu may hold at most " + std::to_string(max_menu_items) + " items"};
    std::vector<std::uint32_t> ids;
    for (auto const& id : list)
        ids.push_back(rid_of(id, "items"));
    return ids;
}

kind kind_argument(json const& args) {
    auto const value = optional_member(args, "kind");
    if (!value)
        return kind::menu;
    if (!value->is_string())
        throw bad_arguments{"`kind` must be a string"};
    constexpr std::array kinds = {kind::menu, kind::submenu, kind::item, kind::check, kind::separator};
    for (auto k : kinds)
        if (kind_name(k) == value->get_ref<std::string const&>())
            return k;
    throw bad_arguments{"`kind` must be \"menu\", \"submenu\", \"item\", \"check\" or \"separator\""};
}

menu_entry entry_of(kind what, std::string id = {}, std::string text = {}) {
    menu_entry entry;
    entry.what = what;
    entry.id = std::move(id);
    entry.text = std::move(text);
    return entry;
}

menu_entry new_entry(operation_call const& call, kind what) {
    json const& args = call.args;
    menu_entry entry = entry_of(what);
    if (auto id = optional_member(args, "id"))
        entry.id = bounded_text(*id, "id", max_identifier_bytes);
    if (auto text = optional_member(args, "text")) {
        require_property(what, menu_property::text);
        entry.text = bounded_text(*text, "text", max_menu_text_bytes);
    }
    if (auto enabled = optional_member(args, "enabled"))
        entry.enabled = bool_member(args, "enabled");
    if (auto checked = optional_member(args, "checked")) {
        require_property(what, menu_property::checked);
        entry.checked = bool_member(args, "checked");
    }
    if (auto accelerator = optional_member(args, "accelerator")) {
        require_property(what, menu_property::accelerator);
        set_shortcut(entry, *accelerator);
    }
    if (auto icon = optional_member(args, "icon")) {
        require_property(what, menu_property::icon);
        entry.icon = icon_argument(call, *icon, "icon", max_menu_icon_side);
    }
    entry.handler = handler_argument(call);
    return entry;
}

answer insert_at(operation_call const& call, std::optional<std::size_t> position) {
    auto const container = rid_of(member(call.args, "rid"), "rid");
    auto const ids = items_argument(call);
    std::size_t const at = position ? *position : own_entry(call, container).items.size();
    put_items(call, container, ids, at);
    return refreshed(call.rt);
}

void remove_from(runtime& rt, menu_entry& container, std::size_t position) {
    std::uint32_t const id = container.items[position];
    container.items.erase(container.items.begin() + static_cast<std::ptrdiff_t>(position));
    if (auto* e = rt.find_resource_as<menu_entry>(id))
        e->parent.reset();
}

} // namespace

answer menu_new(operation_call const& call) {
    kind const what = kind_argument(call.args);
    menu_entry entry = new_entry(call, what);
    std::vector<std::uint32_t> items;
    if (call.args.contains("items")) {
        if (!is_container(what))
            throw bad_arguments{"a " + std::string(kind_name(what)) + " holds no items"};
        items = items_argument(call);
    }
    if (auto room = room_for_entries(call, 1); !room)
        return std::unexpected(room.error());
    std::uint32_t const id = hold_entry(call, std::move(entry));
    try {
        if (!items.empty())
            put_items(call, id, items, 0);
    } catch (...) {
        std::erase_if(call.rt.resources, [id](held_resource const& r) { return r.id == id; });
        throw;
    }
    return id;
}

answer menu_default(operation_call const& call) {
    struct edit_item {
        char const* id;
        char const* text;
        char const* shortcut;
        backend::edit_action edit;
    };
    // The usual Edit menu; the web view performs each action itself, on its own keys.
    constexpr edit_item edits[] = {
        {"undo", "Undo", "Ctrl+Z", backend::edit_action::undo},
        {"redo", "Redo", "Ctrl+Shift+Z", backend::edit_action::redo},
        {"", "", "", backend::edit_action::none},
        {"cut", "Cut", "Ctrl+X", backend::edit_action::cut},
        {"copy", "Copy", "Ctrl+C", backend::edit_action::copy},
        {"paste", "Paste", "Ctrl+V", backend::edit_action::paste},
        {"", "", "", backend::edit_action::none},
        {"select_all", "Select All", "Ctrl+A", backend::edit_action::select_all},
    };
    if (auto room = room_for_entries(call, std::size(edits) + 2); !room)
        return std::unexpected(room.error());
    std::vector<std::uint32_t> items;
    for (auto const& e : edits) {
        if (e.edit == backend::edit_action::none) {
            items.push_back(hold_entry(call, entry_of(kind::separator)));
            continue;
        }
        menu_entry item = entry_of(kind::edit, e.id, e.text);
        item.shortcut = parse_accelerator(e.shortcut).value();
        item.edit = e.edit;
        items.push_back(hold_entry(call, std::move(item)));
    }
    std::uint32_t const edit = hold_entry(call, entry_of(kind::submenu, "edit", "Edit"));
    put_items(call, edit, items, 0);
    std::uint32_t const root = hold_entry(call, entry_of(kind::menu, "default"));
    put_items(call, root, {edit}, 0);
    return root;
}

answer menu_get(operation_call const& call) {
    std::string const wanted = bounded_text(member(call.args, "id"), "id", max_identifier_bytes);
    std::vector<std::uint32_t> pending = entry_argument(call).items;
    std::reverse(pending.begin(), pending.end());
    // Depth first, in menu order.
    while (!pending.empty()) {
        std::uint32_t const id = pending.back();
        pending.pop_back();
        menu_entry const& e = own_entry(call, id);
        if (e.id == wanted)
            return id;
        pending.insert(pending.end(), e.items.rbegin(), e.items.rend());
    }
    return nullptr;
}

answer menu_items(operation_call const& call) {
    json list = json::array();
    for (auto id : entry_argument(call).items) {
        menu_entry const& e = own_entry(call, id);
        list.push_back({{"rid", id}, {"id", e.id}, {"kind", kind_name(e.what)}, {"text", e.text}});
    }
    return list;
}

answer menu_append(operation_call const& call) {
    return insert_at(call, std::nullopt);
}

answer menu_prepend(operation_call const& call) {
    return insert_at(call, 0);
}

answer menu_insert(operation_call const& call) {
    return insert_at(call, number_member(call.args, "position"));
}

answer menu_remove(operation_call const& call) {
    auto const container_id = rid_of(member(call.args, "rid"), "rid");
    auto const item = rid_of(member(call.args, "item"), "item");
    menu_entry& container = own_entry(call, container_id);
    auto const at = std::ranges::find(container.items, item);
    if (at == container.items.end())
        throw bad_arguments{"menu " + std::to_string(container_id) + " does not hold " +
                            std::to_string(item)};
    remove_from(call.rt, container, static_cast<std::size_t>(at - container.items.begin()));
    return refreshed(call.rt);
}

answer menu_remove_at(operation_call const& call) {
    menu_entry& container = entry_argument(call);
    auto const position = number_member(call.args, "position");
    if (position >= container.items.size())
        return nullptr;
    std::uint32_t const id = container.items[position];
    remove_from(call.rt, container, position);
    refresh_menus(call.rt);
    return id;
}

} // namespace fw
