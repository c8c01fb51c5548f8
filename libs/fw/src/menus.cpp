// Menus and tray icons: pages build them as resources of their document, the core keeps the model, checks
// every bound and hands the backend what to show; activations come back as events to the creating document.
#include "menus.hpp"

#include "calls.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace fw {

namespace {

using json = nlohmann::json;
using kind = menu_entry::kind;

// Reading accelerators.

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct modifier_name {
    std::string_view name;
    std::uint8_t bit;
};
// "Cmd" and "Super" name the same key off macOS; "CmdOrCtrl" is Ctrl there.
constexpr modifier_name modifier_names[] = {
    {"ctrl", backend::control},
    {"control", backend::control},
    {"cmdorctrl", backend::control},
    {"cmdorcontrol", backend::control},
    {"commandorctrl", backend::control},
    {"commandorcontrol", backend::control},
    {"shift", backend::shift},
    {"alt", backend::alt},
    {"option", backend::alt},
    {"super", backend::super},
    {"meta", backend::super},
    {"cmd", backend::super},
    {"command", backend::super},
};

struct key_name {
    std::string_view name;
    backend::named_key key;
    char character = 0;
};
constexpr key_name key_names[] = {
    {"space", backend::named_key::space},
    {"tab", backend::named_key::tab},
    {"enter", backend::named_key::enter},
    {"return", backend::named_key::enter},
    {"escape", backend::named_key::escape},
    {"esc", backend::named_key::escape},
    {"backspace", backend::named_key::backspace},
    {"delete", backend::named_key::del},
    {"del", backend::named_key::del},
    {"insert", backend::named_key::insert},
    {"home", backend::named_key::home},
    {"end", backend::named_key::end},
    {"pageup", backend::named_key::page_up},
    {"pagedown", backend::named_key::page_down},
    {"up", backend::named_key::up},
    {"arrowup", backend::named_key::up},
    {"down", backend::named_key::down},
    {"arrowdown", backend::named_key::down},
    {"left", backend::named_key::left},
    {"arrowleft", backend::named_key::left},
    {"right", backend::named_key::right},
    {"arrowright", backend::named_key::right},
    {"plus", backend::named_key::none, '+'},
    {"minus", backend::named_key::none, '-'},
};

// The punctuation keys of a US keyboard that need no Shift, and '+'.
constexpr std::string_view punctuation_keys = "`-=[]\\;',./+";

std::optional<backend::accelerator> key_of(std::string_view token) {
    backend::accelerator a;
    if (token.size() == 1) {
        char const c = token[0];
        if (std::isalpha(static_cast<unsigned char>(c)))
            a.character = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (std::isdigit(static_cast<unsigned char>(c)) || punctuation_keys.contains(c))
            a.character = c;
        else
            return std::nullopt;
        return a;
    }
    std::string const name = lower(token);
    if (name.size() <= 3 && name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1])) &&
        (name.size() == 2 || std::isdigit(static_cast<unsigned char>(name[2])))) {
        int const n = std::stoi(name.substr(1));
        if (n < 1 || n > 24 || name[1] == '0')
            return std::nullopt;
        a.key = backend::named_key::function;
        a.function = n;
        return a;
    }
    auto const found = std::ranges::find(key_names, name, &key_name::name);
    if (found == std::end(key_names))
        return std::nullopt;
    a.key = found->key;
    a.character = found->character;
    return a;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Reading arguments.

std::string bounded_text(json const& value, char const* key, std::size_t most) {
    if (!value.is_string())
        throw bad_arguments{std::string("`") + key + "` must be a string"};
    auto const& text = value.get_ref<std::string const&>();
    if (text.size() > most)
        throw bad_arguments{std::string("`") + key + "` may be at most " + std::to_string(most) +
                            " bytes long"};
    return text;
}

std::optional<json> optional_member(json const& args, char const* key) {
    auto const found = args.find(key);
    if (found == args.end() || found->is_null())
        return std::nullopt;
    return *found;
}

bool bool_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (!value.is_boolean())
        throw bad_arguments{std::string("`") + key + "` must be true or false"};
    return value.get<bool>();
}

std::uint32_t rid_of(json const& value, char const* key) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
        throw bad_arguments{std::string("`") + key + "` must be a resource id"};
    return value.get<std::uint32_t>();
}

std::optional<std::uint32_t> optional_rid(json const& args, char const* key) {
    auto const value = optional_member(args, key);
    return value ? std::optional(rid_of(*value, key)) : std::nullopt;
}

std::string op(operation_call const& call) {
    return std::string(call.name);
}

// The resources of the caller's web view.
held_resource* own_resource(operation_call const& call, std::uint32_t id) {
    auto* r = call.rt.find_resource(id);
    return r && r->webview == call.who.webview ? r : nullptr;
}

template <class T> T* own_resource_as(operation_call const& call, std::uint32_t id) {
    auto* r = own_resource(call, id);
    return r ? std::get_if<T>(&r->value) : nullptr;
}

menu_entry& own_entry(operation_call const& call, std::uint32_t id) {
    auto* entry = own_resource_as<menu_entry>(call, id);
    if (!entry)
        throw bad_arguments{"no menu or menu item with id " + std::to_string(id)};
    return *entry;
}

menu_entry& entry_argument(operation_call const& call, char const* key = "rid") {
    return own_entry(call, rid_of(member(call.args, key), key));
}

tray_entry& tray_argument(operation_call const& call) {
    auto const id = rid_of(member(call.args, "rid"), "rid");
    auto* tray = own_resource_as<tray_entry>(call, id);
    if (!tray)
        throw bad_arguments{"no tray icon with id " + std::to_string(id)};
    return *tray;
}

std::string_view kind_name(kind k) {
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

bool is_container(kind k) {
    return k == kind::menu || k == kind::submenu;
}
bool has_text(kind k) {
    return k != kind::menu && k != kind::separator;
}

// What an entry may have besides its id and state, by its kind: refused with the reason otherwise.
enum class property : std::uint8_t { text, icon, checked, accelerator };

void require(kind k, property p) {
    switch (p) {
    case property::text:
    case property::icon:
        if (!has_text(k))
            throw bad_arguments{"a " + std::string(kind_name(k)) +
                                (p == property::text ? " has no text" : " has no icon")};
        return;
    case property::checked:
        if (k != kind::check)
            throw bad_arguments{"only a check item can be checked"};
        return;
    case property::accelerator:
        if (k != kind::item && k != kind::check)
            throw bad_arguments{"only an item or a check item can have an accelerator"};
        return;
    }
}

std::string describe(std::uint32_t id, menu_entry const& entry) {
    return std::string(kind_name(entry.what)) + " " + std::to_string(id);
}

// An image resource of the caller's, as an icon of at most `side` x `side` pixels; a copy, so that releasing
// the image leaves the icon.
held_image icon_argument(operation_call const& call, json const& value, char const* key, std::uint32_t side) {
    auto const id = rid_of(value, key);
    auto* image = own_resource_as<held_image>(call, id);
    if (!image)
        throw bad_arguments{"no image with id " + std::to_string(id)};
    if (image->width > side || image->height > side)
        throw bad_arguments{"an icon may be at most " + std::to_string(side) + " x " + std::to_string(side) +
                            " pixels; image " + std::to_string(id) + " is " + std::to_string(image->width) +
                            " x " + std::to_string(image->height)};
    return *image;
}

// A tray icon's icon: an image of the caller's, or none.
std::optional<held_image> tray_icon_argument(operation_call const& call) {
    auto const icon = optional_member(call.args, "icon");
    return icon ? std::optional(icon_argument(call, *icon, "icon", max_tray_icon_side)) : std::nullopt;
}

// A callback number for events: only the top document gets them (see event delivery).
std::optional<std::uint64_t> handler_argument(operation_call const& call) {
    if (!optional_member(call.args, "handler"))
        return std::nullopt;
    if (!call.who.top_document)
        throw bad_arguments{"only the top document of a web view can take events; frames get no events"};
    return number_member(call.args, "handler");
}

std::size_t count_of(runtime const& rt, std::string_view webview, auto is_kind) {
    return static_cast<std::size_t>(std::ranges::count_if(
        rt.resources, [&](held_resource const& r) { return r.webview == webview && is_kind(r.value); }));
}

bool is_menu_value(std::variant<held_image, menu_entry, tray_entry> const& v) {
    return std::holds_alternative<menu_entry>(v);
}

result<> room_for_entries(operation_call const& call, std::size_t more) {
    if (count_of(call.rt, call.who.webview, is_menu_value) + more > max_page_menu_entries)
        return fail(op(call) + ": a page may hold at most " + std::to_string(max_page_menu_entries) +
                    " menus and menu items");
    return {};
}

// Holds a new entry; without an id of its own, its number is its id.
std::uint32_t hold_entry(operation_call const& call, menu_entry entry) {
    std::uint32_t const id = call.rt.next_page_id++;
    if (entry.id.empty())
        entry.id = std::to_string(id);
    call.rt.resources.push_back({id, call.who.webview, std::move(entry), call.who.origin});
    return id;
}

// The levels of containers above and including `id`.
std::size_t depth_of(runtime& rt, std::uint32_t id) {
    std::size_t depth = 0;
    for (std::optional<std::uint32_t> at = id; at; ++depth) {
        auto* e = rt.find_resource_as<menu_entry>(*at);
        at = e ? e->parent : std::nullopt;
    }
    return depth;
}

// The levels of submenus in and below `entry`.
std::size_t height_of(runtime& rt, menu_entry const& entry) {
    if (!is_container(entry.what))
        return 0;
    std::size_t most = 0;
    for (auto child : entry.items) {
        if (auto* e = rt.find_resource_as<menu_entry>(child))
            most = std::max(most, height_of(rt, *e));
    }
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

void set_shortcut(menu_entry& entry, json const& value) {
    if (value.is_null()) {
        entry.shortcut.reset();
        return;
    }
    auto parsed = parse_accelerator(bounded_text(value, "accelerator", 64));
    if (!parsed)
        throw bad_arguments{parsed.error().message()};
    entry.shortcut = *parsed;
}

// What the backend shows of an entry and everything below it.
backend::menu_item shown_item(runtime& rt, std::uint32_t id, menu_entry const& entry) {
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
        for (auto child : entry.items) {
            if (auto* e = rt.find_resource_as<menu_entry>(child))
                item.items.push_back(shown_item(rt, child, *e));
        }
        break;
    case kind::item:
        break;
    }
    return item;
}

std::optional<backend::menu> shown_menu(runtime& rt, std::optional<std::uint32_t> id) {
    auto* entry = id ? rt.find_resource_as<menu_entry>(*id) : nullptr;
    if (!entry || !is_container(entry->what))
        return std::nullopt;
    return backend::menu{*id, shown_item(rt, *id, *entry).items};
}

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
bool lies_below(runtime& rt, std::uint32_t id, std::uint32_t root) {
    for (std::optional<std::uint32_t> at = id; at;) {
        if (*at == root)
            return true;
        auto* e = rt.find_resource_as<menu_entry>(*at);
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
        require(what, property::text);
        entry.text = bounded_text(*text, "text", max_menu_text_bytes);
    }
    if (auto enabled = optional_member(args, "enabled"))
        entry.enabled = bool_member(args, "enabled");
    if (auto checked = optional_member(args, "checked")) {
        require(what, property::checked);
        entry.checked = bool_member(args, "checked");
    }
    if (auto accelerator = optional_member(args, "accelerator")) {
        require(what, property::accelerator);
        set_shortcut(entry, *accelerator);
    }
    if (auto icon = optional_member(args, "icon")) {
        require(what, property::icon);
        entry.icon = icon_argument(call, *icon, "icon", max_menu_icon_side);
    }
    entry.handler = handler_argument(call);
    return entry;
}

menu_answer done(runtime& rt) {
    refresh_menus(rt);
    return nullptr;
}

menu_answer insert_at(operation_call const& call, std::optional<std::size_t> position) {
    auto const container = rid_of(member(call.args, "rid"), "rid");
    auto const ids = items_argument(call);
    std::size_t const at = position ? *position : own_entry(call, container).items.size();
    put_items(call, container, ids, at);
    return done(call.rt);
}

void remove_from(runtime& rt, menu_entry& container, std::size_t position) {
    std::uint32_t const id = container.items[position];
    container.items.erase(container.items.begin() + static_cast<std::ptrdiff_t>(position));
    if (auto* e = rt.find_resource_as<menu_entry>(id))
        e->parent.reset();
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

held_resource* tray_with_id(operation_call const& call, std::string const& id) {
    auto const found = std::ranges::find_if(call.rt.resources, [&](held_resource const& r) {
        auto const* tray = std::get_if<tray_entry>(&r.value);
        return tray && r.webview == call.who.webview && tray->id == id;
    });
    return found == call.rt.resources.end() ? nullptr : &*found;
}

} // namespace

result<backend::accelerator> parse_accelerator(std::string_view text) {
    auto const bad = [&](std::string const& why) {
        return fail("invalid accelerator '" + std::string(text) + "': " + why);
    };
    if (trimmed(text).empty())
        return bad("it is empty");
    // The key comes last; "Ctrl++" ends in the '+' key.
    std::string_view body = text;
    bool const plus_key = body == "+" || body.ends_with("++");
    if (plus_key)
        body.remove_suffix(1);
    std::vector<std::string_view> tokens;
    for (;;) {
        auto const plus = body.find('+');
        tokens.push_back(trimmed(body.substr(0, plus)));
        if (plus == std::string_view::npos)
            break;
        body.remove_prefix(plus + 1);
    }
    if (plus_key)
        tokens.back() = "+";
    std::uint8_t modifiers = 0;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].empty())
            return bad("a '+' stands where a modifier should");
        auto const found = std::ranges::find(modifier_names, lower(tokens[i]), &modifier_name::name);
        if (found == std::end(modifier_names))
            return bad("'" + std::string(tokens[i]) +
                       "' is no modifier (Ctrl, Shift, Alt, Super, CmdOrCtrl)");
        if (modifiers & found->bit)
            return bad("'" + std::string(tokens[i]) + "' repeats a modifier");
        modifiers |= found->bit;
    }
    std::string_view const last = tokens.back();
    if (last.empty())
        return bad("it names no key after the last '+'");
    auto key = key_of(last);
    if (!key) {
        if (std::ranges::find(modifier_names, lower(last), &modifier_name::name) != std::end(modifier_names))
            return bad("it names no key, only modifiers");
        return bad("'" + std::string(last) + "' is no key");
    }
    key->modifiers = modifiers;
    return *key;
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
    for (auto child : entry->items) {
        if (auto* e = rt.find_resource_as<menu_entry>(child))
            e->parent.reset();
    }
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

menu_answer menu_new(operation_call const& call) {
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

menu_answer menu_default(operation_call const& call) {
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

menu_answer menu_get(operation_call const& call) {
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

menu_answer menu_items(operation_call const& call) {
    json list = json::array();
    for (auto id : entry_argument(call).items) {
        menu_entry const& e = own_entry(call, id);
        list.push_back({{"rid", id}, {"id", e.id}, {"kind", kind_name(e.what)}, {"text", e.text}});
    }
    return list;
}

menu_answer menu_append(operation_call const& call) {
    return insert_at(call, std::nullopt);
}

menu_answer menu_prepend(operation_call const& call) {
    return insert_at(call, 0);
}

menu_answer menu_insert(operation_call const& call) {
    return insert_at(call, number_member(call.args, "position"));
}

menu_answer menu_remove(operation_call const& call) {
    auto const container_id = rid_of(member(call.args, "rid"), "rid");
    auto const item = rid_of(member(call.args, "item"), "item");
    menu_entry& container = own_entry(call, container_id);
    auto const at = std::ranges::find(container.items, item);
    if (at == container.items.end())
        throw bad_arguments{"menu " + std::to_string(container_id) + " does not hold " +
                            std::to_string(item)};
    remove_from(call.rt, container, static_cast<std::size_t>(at - container.items.begin()));
    return done(call.rt);
}

menu_answer menu_remove_at(operation_call const& call) {
    menu_entry& container = entry_argument(call);
    auto const position = number_member(call.args, "position");
    if (position >= container.items.size())
        return nullptr;
    std::uint32_t const id = container.items[position];
    remove_from(call.rt, container, position);
    refresh_menus(call.rt);
    return id;
}

menu_answer menu_popup(operation_call const& call) {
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

menu_answer menu_text(operation_call const& call) {
    menu_entry const& e = entry_argument(call);
    require(e.what, property::text);
    return e.text;
}

menu_answer menu_set_text(operation_call const& call) {
    menu_entry& e = entry_argument(call);
    require(e.what, property::text);
    e.text = bounded_text(member(call.args, "text"), "text", max_menu_text_bytes);
    return done(call.rt);
}

menu_answer menu_is_enabled(operation_call const& call) {
    return entry_argument(call).enabled;
}

menu_answer menu_set_enabled(operation_call const& call) {
    entry_argument(call).enabled = bool_member(call.args, "enabled");
    return done(call.rt);
}

menu_answer menu_is_checked(operation_call const& call) {
    menu_entry const& e = entry_argument(call);
    require(e.what, property::checked);
    return e.checked;
}

menu_answer menu_set_checked(operation_call const& call) {
    menu_entry& e = entry_argument(call);
    require(e.what, property::checked);
    e.checked = bool_member(call.args, "checked");
    return done(call.rt);
}

menu_answer menu_set_accelerator(operation_call const& call) {
    menu_entry& e = entry_argument(call);
    require(e.what, property::accelerator);
    set_shortcut(e, member(call.args, "accelerator"));
    return done(call.rt);
}

menu_answer menu_set_icon(operation_call const& call) {
    menu_entry& e = entry_argument(call);
    require(e.what, property::icon);
    auto const icon = optional_member(call.args, "icon");
    auto image = icon ? std::optional(icon_argument(call, *icon, "icon", max_menu_icon_side)) : std::nullopt;
    e.icon = std::move(image);
    return done(call.rt);
}

// A menu that a page shows as a bar: one of its own, or none.
std::optional<std::uint32_t> bar_argument(operation_call const& call) {
    auto const id = optional_rid(call.args, "rid");
    if (id && own_entry(call, *id).what != kind::menu)
        throw bad_arguments{describe(*id, own_entry(call, *id)) +
                            " is no menu; only a menu can be a menu bar"};
    return id;
}

menu_answer menu_set_as_app_menu(operation_call const& call) {
    call.rt.app_menu = bar_argument(call);
    return done(call.rt);
}

menu_answer menu_set_as_window_menu(operation_call const& call) {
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
    return done(call.rt);
}

menu_answer menu_macos_only(operation_call const& call) {
    return fail(op(call) + " does not apply to this platform: the application's window and help menus are "
                           "roles of macOS only");
}

menu_answer tray_new(operation_call const& call) {
    json const& args = call.args;
    if (count_of(call.rt, call.who.webview,
                 [](auto const& v) { return std::holds_alternative<tray_entry>(v); }) >= max_page_trays)
        return fail(op(call) + ": a page may hold at most " + std::to_string(max_page_trays) + " tray icons");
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
    std::uint32_t const id = call.rt.next_page_id++;
    tray.shown.rid = id;
    if (tray.id.empty())
        tray.id = std::to_string(id);
    auto native = backend::create_tray(call.rt, tray.shown);
    if (!native)
        return fail(op(call) + ": " + native.error().message());
    tray.native.reset(*native, [](backend::native_tray* t) { backend::remove_tray(*t); });
    call.rt.resources.push_back({id, call.who.webview, std::move(tray), call.who.origin});
    return id;
}

menu_answer tray_get_by_id(operation_call const& call) {
    auto* r = tray_with_id(call, bounded_text(member(call.args, "id"), "id", max_identifier_bytes));
    return r ? json(r->id) : json(nullptr);
}

menu_answer tray_remove_by_id(operation_call const& call) {
    auto* r = tray_with_id(call, bounded_text(member(call.args, "id"), "id", max_identifier_bytes));
    if (!r)
        return false;
    std::uint32_t const id = r->id;
    std::erase_if(call.rt.resources, [id](held_resource const& h) { return h.id == id; });
    return true;
}

// Shows what a tray icon now holds.
menu_answer shown_now(tray_entry& tray) {
    backend::update_tray(*tray.native, tray.shown);
    return nullptr;
}

menu_answer tray_set_icon(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.icon = tray_icon_argument(call);
    return shown_now(tray);
}

menu_answer tray_set_icon_as_template(operation_call const& call) {
    tray_argument(call);
    bool_member(call.args, "template");
    return template_note();
}

menu_answer tray_set_icon_with_as_template(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    bool_member(call.args, "template");
    tray.shown.icon = tray_icon_argument(call);
    shown_now(tray);
    return template_note();
}

menu_answer tray_set_menu(operation_call const& call) {
    tray_argument(call).menu = tray_menu_argument(call);
    return done(call.rt);
}

menu_answer tray_set_show_menu_on_left_click(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.menu_on_left_click = bool_member(call.args, "enabled");
    return shown_now(tray);
}

menu_answer tray_set_temp_dir_path(operation_call const& call) {
    tray_argument(call);
    if (auto const path = optional_member(call.args, "path"))
        bounded_text(*path, "path", 4096);
    return "tray icons reach this platform's tray as pixels: no icon files are written";
}

menu_answer tray_set_title(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.title = optional_text(call.args, "title");
    return shown_now(tray);
}

menu_answer tray_set_tooltip(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.tooltip = optional_text(call.args, "tooltip");
    return shown_now(tray);
}

menu_answer tray_set_visible(operation_call const& call) {
    tray_entry& tray = tray_argument(call);
    tray.shown.visible = bool_member(call.args, "visible");
    return shown_now(tray);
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
