// The operation catalogue and the handlers of its operations. The handlers read the arguments and write every
// JSON answer; what only the platform knows they ask the backend as typed questions.
#include "catalogue.hpp"

#include "calls.hpp"
#include "images.hpp"
#include "menus.hpp"
#include "paths.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fw {

namespace {

using json = nlohmann::json;
using enum backend::window_flag;
using answer = result<json>;

// Scale factors are whole numbers on some platforms; they are answered as integers there.
json number_json(double value) {
    double const whole = std::floor(value);
    return whole == value && std::abs(value) < 1e15 ? json(static_cast<std::int64_t>(whole)) : json(value);
}

json point_json(backend::point p) {
    return {{"x", p.x}, {"y", p.y}};
}

json size_json(backend::extent e) {
    return {{"width", e.width}, {"height", e.height}};
}

json monitor_json(std::optional<backend::monitor> const& m) {
    if (!m)
        return nullptr;
    return {{"name", m->name ? json(*m->name) : json(nullptr)},
            {"position", point_json(m->position)},
            {"size", size_json(m->size)},
            {"scale_factor", number_json(m->scale_factor)}};
}

// The JSON answer of each kind of typed answer.
answer to_answer(std::string text) {
    return text;
}
answer to_answer(double number) {
    return number_json(number);
}
answer to_answer(backend::extent e) {
    return size_json(e);
}
answer to_answer(backend::point p) {
    return point_json(p);
}
answer to_answer(result<backend::point> const& p) {
    if (!p)
        return std::unexpected(p.error());
    return point_json(*p);
}
answer to_answer(std::optional<backend::monitor> const& m) {
    return monitor_json(m);
}
answer to_answer(backend::theme t) {
    return std::string(t == backend::theme::dark ? "dark" : "light");
}

// The window an operation is about: the one named by the argument `label`, else the caller's own.
backend::native_window& target_window(operation_call const& call) {
    auto const label = call.args.find("label");
    std::string const name =
        label != call.args.end() && label->is_string() ? label->get<std::string>() : call.who.window;
    if (auto const* window = call.rt.find_window(name))
        return *window->native;
    throw bad_arguments{"no window with the label '" + name + "'"};
}

// Handlers that ask the backend one question about the target window, or the desktop, or change the window.
template <auto ask> answer window_value(operation_call const& call) {
    return to_answer(ask(target_window(call)));
}
template <auto ask> answer desktop_value(operation_call const&) {
    return to_answer(ask());
}
template <auto act> answer window_action(operation_call const& call) {
    act(target_window(call));
    return nullptr;
}

template <backend::window_flag flag> answer flag_of(operation_call const& call) {
    return backend::has_flag(target_window(call), flag);
}

answer not_on_this_platform(operation_call const& call) {
    std::string const name(call.name);
    if (name == "window:activity_name")
        return fail(name + " is only available on Android");
    return fail(name + " is only available on iOS");
}

std::string event_name(json const& args) {
    std::string name = string_member(args, "event");
    if (!event_bus::is_valid_name(name))
        throw bad_arguments{"invalid event name '" + name + "': use letters, digits, '-', '/', ':' and '_'"};
    return name;
}

// The message that reaches a page's callback; JSON is also a script expression. The script runs in whatever
// document is on top when it arrives, and delivers only there where that document is of the listener's
// origin: callback numbers are per document, and another document's number must never reach it.
void deliver(runtime& rt, page_listener const& listener, json const& payload) {
    deliver_event(rt, listener.webview, listener.origin, listener.handler,
                  {{"event", listener.event}, {"id", listener.id}, {"payload", payload}});
}

// Sends an event to page listeners; `target` limits it to one web view.
void emit_to_pages(runtime& rt, std::string const& event, json const& payload, std::string const* target) {
    // A delivery may lead to new registrations; deliver to the listeners present now.
    std::vector<page_listener> const listeners = rt.page_listeners;
    for (auto const& listener : listeners)
        if (listener.event == event && (!target || listener.webview == *target))
            deliver(rt, listener, payload);
}

answer add_page_listener(operation_call const& call, std::string event) {
    // Events are delivered into the top document only; a frame's listener would hand them to another
    // document.
    if (!call.who.top_document)
        return fail(std::string(call.name) +
                    ": only the top document of a web view can listen; frames get no events");
    auto const held = std::ranges::count(call.rt.page_listeners, call.who.webview, &page_listener::webview);
    if (held >= static_cast<std::ptrdiff_t>(max_page_listeners))
        return fail(std::string(call.name) + ": a page may hold at most " +
                    std::to_string(max_page_listeners) + " listeners");
    listener_id const id = call.rt.next_page_id++;
    call.rt.page_listeners.push_back(
        {id, call.who.webview, call.who.origin, std::move(event), number_member(call.args, "handler")});
    return id;
}

answer listen(operation_call const& call) {
    return add_page_listener(call, event_name(call.args));
}

answer listen_to_app(operation_call const& call) {
    return add_page_listener(call, "app-notification:" + event_name(call.args));
}

answer unlisten(operation_call const& call) {
    auto const id = number_member(call.args, "id");
    // A page removes only its own web view's listeners.
    std::erase_if(call.rt.page_listeners,
                  [&](page_listener const& l) { return l.id == id && l.webview == call.who.webview; });
    return nullptr;
}

json payload_of(json const& args) {
    auto const payload = args.find("payload");
    return payload == args.end() ? json(nullptr) : *payload;
}

answer emit(operation_call const& call) {
    std::string const event = event_name(call.args);
    json const payload = payload_of(call.args);
    call.rt.events.emit(event, payload.dump());
    emit_to_pages(call.rt, event, payload, nullptr);
    return nullptr;
}

answer emit_to(operation_call const& call) {
    std::string const event = event_name(call.args);
    json const payload = payload_of(call.args);
    // The target "app" is the application's own listeners; any other names a web view.
    std::string const target = string_member(call.args, "target");
    if (target == "app")
        call.rt.events.emit(event, payload.dump());
    else
        emit_to_pages(call.rt, event, payload, &target);
    return nullptr;
}

held_resource& find_resource(operation_call const& call) {
    auto const id = number_member(call.args, "rid");
    auto const found = std::ranges::find_if(call.rt.resources, [&](held_resource const& r) {
        return r.id == id && r.webview == call.who.webview;
    });
    if (found == call.rt.resources.end())
        throw bad_arguments{"no resource with id " + std::to_string(id)};
    return *found;
}

held_image const& find_image(operation_call const& call) {
    held_resource const& r = find_resource(call);
    auto const* image = std::get_if<held_image>(&r.value);
    if (!image)
        throw bad_arguments{"resource " + std::to_string(r.id) + " is no image"};
    return *image;
}

answer hold(operation_call const& call, result<held_image> image) {
    if (!image)
        return std::unexpected(image.error());
    std::size_t count = 0;
    std::size_t bytes = image->rgba.size();
    for (auto const& r : call.rt.resources)
        if (auto const* held = std::get_if<held_image>(&r.value); held && r.webview == call.who.webview) {
            ++count;
            bytes += held->rgba.size();
        }
    if (count >= max_page_images || bytes > max_page_image_bytes)
        return fail(std::string(call.name) + ": a page may hold at most " + std::to_string(max_page_images) +
                    " images of " + std::to_string(max_page_image_bytes >> 20) + " MiB together");
    return hold_image(call.rt, call.who.webview, std::move(*image));
}

// Bytes given as an array of numbers or, more compactly, as base64 text.
std::vector<std::uint8_t> bytes_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (value.is_string()) {
        auto bytes = base64_decode(value.get_ref<std::string const&>());
        if (!bytes)
            throw bad_arguments{std::string("`") + key + "` must be base64 text or an array of bytes"};
        return std::move(*bytes);
    }
    if (!value.is_array())
        throw bad_arguments{std::string("`") + key + "` must be base64 text or an array of bytes"};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (auto const& byte : value) {
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
            throw bad_arguments{std::string("`") + key + "` must hold bytes"};
        bytes.push_back(byte.get<std::uint8_t>());
    }
    return bytes;
}

answer image_from_pixels(operation_call const& call) {
    auto const width = number_member(call.args, "width");
    auto const height = number_member(call.args, "height");
    if (width > 65535 || height > 65535 || width * height > max_image_pixels)
        throw bad_arguments{"an image may have at most " + std::to_string(max_image_pixels) + " pixels"};
    held_image image{.width = static_cast<std::uint32_t>(width),
                     .height = static_cast<std::uint32_t>(height),
                     .rgba = bytes_member(call.args, "rgba")};
    if (image.rgba.size() != width * height * 4)
        throw bad_arguments{"`rgba` must hold width x height x 4 bytes"};
    return hold(call, std::move(image));
}

// Only PNG and JPEG are read, and only after their header has shown a size within the limit.
result<held_image> decode(std::span<std::uint8_t const> bytes) {
    auto const header = read_image_header(bytes);
    if (!header)
        return fail("only PNG and JPEG images can be read");
    if (header->width == 0 || header->height == 0 ||
        std::uint64_t{header->width} * header->height > max_image_pixels)
        return fail("the image is " + std::to_string(header->width) + " x " + std::to_string(header->height) +
                    " pixels; at most " + std::to_string(max_image_pixels) + " pixels can be read");
    auto image = backend::decode_image(bytes, header->format);
    if (image && (image->width != header->width || image->height != header->height))
        return fail("the image's header does not match its pixels");
    return image;
}

answer image_from_bytes(operation_call const& call) {
    return hold(call, decode(bytes_member(call.args, "bytes")));
}

answer image_from_path(operation_call const& call) {
    std::string const path = call.args.at("path").get<std::string>();
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    // A compressed image of the largest size still fits; the rest of a larger file is not read.
    constexpr std::size_t most = std::size_t{64} << 20;
    bytes.resize(most + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file && !file.eof())
        return fail("cannot read the image '" + path + "'");
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > most)
        return fail("the image '" + path + "' is larger than 64 MiB");
    auto image = decode(bytes);
    if (!image)
        return fail("cannot read the image '" + path + "': " + image.error().message());
    return hold(call, std::move(image));
}

answer image_size(operation_call const& call) {
    auto const& image = find_image(call);
    return json{{"width", image.width}, {"height", image.height}};
}

// A menu entry leaves the menu that holds it; a tray icon leaves the tray; a menu bar made of a released menu
// goes away.
answer close_resource(operation_call const& call) {
    held_resource const& closed = find_resource(call);
    auto const id = closed.id;
    // Menus and tray icons show copies of images: a released image changes nothing that is shown.
    bool const shown = !std::holds_alternative<held_image>(closed.value);
    detach_menu_entry(call.rt, id);
    std::erase_if(call.rt.resources, [id](held_resource const& r) { return r.id == id; });
    if (shown)
        refresh_menus(call.rt);
    return nullptr;
}

answer window_labels(operation_call const& call) {
    json labels = json::array();
    for (auto const& window : call.rt.windows)
        labels.push_back(window.label);
    return labels;
}

answer webview_list(operation_call const& call) {
    json views = json::array();
    for (auto const& window : call.rt.windows)
        views.push_back({{"label", window.label}, {"window", window.label}});
    return views;
}

answer monitor_from_point(operation_call const& call) {
    double const x = call.args.at("x").get<double>();
    double const y = call.args.at("y").get<double>();
    for (auto const& m : backend::monitors())
        if (x >= m.position.x && x < m.position.x + m.size.width && y >= m.position.y &&
            y < m.position.y + m.size.height)
            return monitor_json(m);
    return nullptr;
}

answer available_monitors(operation_call const&) {
    json all = json::array();
    for (auto const& m : backend::monitors())
        all.push_back(monitor_json(m));
    return all;
}

// The folders a page may name; the per-application ones lie in a folder named by the identifier.
struct folder_name {
    std::string_view name;
    backend::known_folder base;
    bool per_application = false;
    std::string_view below = {};
};
constexpr folder_name folder_names[] = {
    {"home", backend::known_folder::home},
    {"temp", backend::known_folder::temp},
    {"cache", backend::known_folder::cache},
    {"config", backend::known_folder::config},
    {"data", backend::known_folder::data},
    {"local_data", backend::known_folder::local_data},
    {"runtime", backend::known_folder::runtime},
    {"desktop", backend::known_folder::desktop},
    {"document", backend::known_folder::document},
    {"download", backend::known_folder::download},
    {"audio", backend::known_folder::audio},
    {"picture", backend::known_folder::picture},
    {"public", backend::known_folder::public_share},
    {"template", backend::known_folder::templates},
    {"video", backend::known_folder::video},
    {"app_cache", backend::known_folder::cache, true},
    {"app_config", backend::known_folder::config, true},
    {"app_data", backend::known_folder::data, true},
    {"app_local_data", backend::known_folder::local_data, true},
    {"app_log", backend::known_folder::data, true, "logs"},
};

answer resolve_directory(operation_call const& call) {
    std::string const kind = call.args.at("directory").get<std::string>();
    auto const found = std::ranges::find(folder_names, kind, &folder_name::name);
    if (found == std::end(folder_names))
        return fail("unknown directory '" + kind + "'");
    auto dir = found->per_application ? core::application_folder(call.rt, found->base)
                                      : backend::folder(found->base);
    if (!dir)
        return std::unexpected(dir.error());
    if (!found->below.empty())
        *dir = core::join_path(*dir, found->below);
    // A path below the directory may be asked for in the same call.
    auto const below = call.args.find("path");
    if (below != call.args.end() && below->is_string() && !below->get_ref<std::string const&>().empty()) {
        std::string const parts[] = {*dir, below->get<std::string>()};
        return paths::join(parts);
    }
    return *dir;
}

std::string path_argument(operation_call const& call) {
    return call.args.at("path").get<std::string>();
}

// Only the package kinds that announce themselves to the programs they run can be told apart.
answer bundle_type(operation_call const&) {
    if (std::getenv("APPIMAGE"))
        return "appimage";
    if (std::getenv("FLATPAK_ID"))
        return "flatpak";
    if (std::getenv("SNAP"))
        return "snap";
    return nullptr;
}

constexpr std::string_view no_local_files = "remote pages may not read local files";

constexpr std::array groups = {
    std::string_view("app"),  std::string_view("event"),   std::string_view("image"),
    std::string_view("menu"), std::string_view("path"),    std::string_view("resources"),
    std::string_view("tray"), std::string_view("webview"), std::string_view("window"),
};

constexpr bool in_default_set = true;
constexpr bool outside_default_set = false;

constexpr operation_info operation(std::string_view name, bool in_default, operation_handler handler,
                                   std::string_view remote_refusal = {}) {
    return {name, name.substr(0, name.find(':')), in_default, remote_refusal, handler};
}

constexpr std::array catalogue = {
    // Application information.
    operation("app:name", in_default_set,
              [](operation_call const& c) -> answer { return c.rt.description.package.name; }),
    operation("app:version", in_default_set,
              [](operation_call const& c) -> answer { return c.rt.description.package.version.to_string(); }),
    operation("app:identifier", in_default_set,
              [](operation_call const& c) -> answer { return c.rt.description.identifier; }),
    operation("app:framework_version", in_default_set,
              [](operation_call const&) -> answer { return std::string(framework_version); }),
    operation("app:bundle_type", in_default_set, &bundle_type),
    operation("app:supports_multiple_windows", in_default_set,
              [](operation_call const&) -> answer { return true; }),
    operation("app:register_listener", in_default_set, &listen_to_app),
    operation("app:remove_listener", in_default_set, &unlisten),
    operation("app:hide", outside_default_set, nullptr),
    operation("app:show", outside_default_set, nullptr),
    operation("app:set_theme", outside_default_set, nullptr),
    operation("app:default_window_icon", outside_default_set, nullptr),
    operation("app:data_store_identifiers", outside_default_set, nullptr),
    operation("app:remove_data_store", outside_default_set, nullptr),
    // Events.
    operation("event:emit", in_default_set, &emit),
    operation("event:emit_to", in_default_set, &emit_to),
    operation("event:listen", in_default_set, &listen),
    operation("event:unlisten", in_default_set, &unlisten),
    // Images. A file path names the user's files: only the built-in pages, which the program carries, may
    // have
    // them read.
    operation("image:from_bytes", in_default_set, &image_from_bytes),
    operation("image:from_path", in_default_set, &image_from_path, no_local_files),
    operation("image:new", in_default_set, &image_from_pixels),
    operation("image:rgba", in_default_set,
              [](operation_call const& c) -> answer { return base64_encode(find_image(c).rgba); }),
    operation("image:size", in_default_set, &image_size),
    // Menus.
    operation("menu:new", in_default_set, &menu_new),
    operation("menu:default", in_default_set, &menu_default),
    operation("menu:get", in_default_set, &menu_get),
    operation("menu:items", in_default_set, &menu_items),
    operation("menu:append", in_default_set, &menu_append),
    operation("menu:prepend", in_default_set, &menu_prepend),
    operation("menu:insert", in_default_set, &menu_insert),
    operation("menu:remove", in_default_set, &menu_remove),
    operation("menu:remove_at", in_default_set, &menu_remove_at),
    operation("menu:popup", in_default_set, &menu_popup),
    operation("menu:text", in_default_set, &menu_text),
    operation("menu:set_text", in_default_set, &menu_set_text),
    operation("menu:is_enabled", in_default_set, &menu_is_enabled),
    operation("menu:set_enabled", in_default_set, &menu_set_enabled),
    operation("menu:is_checked", in_default_set, &menu_is_checked),
    operation("menu:set_checked", in_default_set, &menu_set_checked),
    operation("menu:set_accelerator", in_default_set, &menu_set_accelerator),
    operation("menu:set_icon", in_default_set, &menu_set_icon),
    operation("menu:set_as_app_menu", in_default_set, &menu_set_as_app_menu),
    operation("menu:set_as_window_menu", in_default_set, &menu_set_as_window_menu),
    operation("menu:set_as_macos_window_menu", in_default_set, &menu_macos_only),
    operation("menu:set_as_macos_help_menu", in_default_set, &menu_macos_only),
    // Paths: text work on POSIX-form paths, plus the platform's folders.
    operation("path:resolve_directory", in_default_set, &resolve_directory),
    operation("path:resolve", in_default_set,
              [](operation_call const& c) -> answer {
                  return paths::resolve(c.args.at("paths").get<std::vector<std::string>>(),
                                        std::filesystem::current_path().string());
              }),
    operation("path:normalize", in_default_set,
              [](operation_call const& c) -> answer { return paths::normalize(path_argument(c)); }),
    operation("path:join", in_default_set,
              [](operation_call const& c) -> answer {
                  return paths::join(c.args.at("paths").get<std::vector<std::string>>());
              }),
    operation("path:dirname", in_default_set,
              [](operation_call const& c) -> answer { return paths::dirname(path_argument(c)); }),
    operation("path:basename", in_default_set,
              [](operation_call const& c) -> answer {
                  auto const ext = c.args.find("ext");
                  return paths::basename(path_argument(c), ext != c.args.end() && ext->is_string()
                                                               ? ext->get<std::string>()
                                                               : "");
              }),
    operation("path:extname", in_default_set,
              [](operation_call const& c) -> answer { return paths::extname(path_argument(c)); }),
    operation("path:is_absolute", in_default_set,
              [](operation_call const& c) -> answer { return paths::is_absolute(path_argument(c)); }),
    // Resources.
    operation("resources:close", in_default_set, &close_resource),
    // Tray icons.
    operation("tray:new", in_default_set, &tray_new),
    operation("tray:get_by_id", in_default_set, &tray_get_by_id),
    operation("tray:remove_by_id", in_default_set, &tray_remove_by_id),
    operation("tray:set_icon", in_default_set, &tray_set_icon),
    operation("tray:set_icon_as_template", in_default_set, &tray_set_icon_as_template),
    operation("tray:set_icon_with_as_template", in_default_set, &tray_set_icon_with_as_template),
    operation("tray:set_menu", in_default_set, &tray_set_menu),
    operation("tray:set_show_menu_on_left_click", in_default_set, &tray_set_show_menu_on_left_click),
    operation("tray:set_temp_dir_path", in_default_set, &tray_set_temp_dir_path),
    operation("tray:set_title", in_default_set, &tray_set_title),
    operation("tray:set_tooltip", in_default_set, &tray_set_tooltip),
    operation("tray:set_visible", in_default_set, &tray_set_visible),
    // Web views.
    operation("webview:list", in_default_set, &webview_list),
    operation("webview:position", in_default_set, &window_value<&backend::webview_position>),
    operation("webview:size", in_default_set, &window_value<&backend::webview_size>),
    operation("webview:toggle_devtools", in_default_set, &window_action<&backend::toggle_devtools>),
    operation("webview:create", outside_default_set, nullptr),
    operation("webview:navigate", outside_default_set, nullptr),
    operation("webview:set_position", outside_default_set, nullptr),
    operation("webview:set_size", outside_default_set, nullptr),
    operation("webview:set_focus", outside_default_set, nullptr),
    operation("webview:set_zoom", outside_default_set, nullptr),
    operation("webview:close", outside_default_set, nullptr),
    operation("webview:reparent", outside_default_set, nullptr),
    operation("webview:clear_browsing_data", outside_default_set, nullptr),
    // Window state.
    operation("window:list", in_default_set, &window_labels),
    operation("window:title", in_default_set, &window_value<&backend::title>),
    operation("window:theme", in_default_set, &window_value<&backend::window_theme>),
    operation("window:scale_factor", in_default_set, &window_value<&backend::scale_factor>),
    operation("window:inner_position", in_default_set, &window_value<&backend::inner_position>),
    operation("window:outer_position", in_default_set, &window_value<&backend::outer_position>),
    operation("window:inner_size", in_default_set, &window_value<&backend::inner_size>),
    operation("window:outer_size", in_default_set, &window_value<&backend::outer_size>),
    operation("window:current_monitor", in_default_set, &window_value<&backend::current_monitor>),
    operation("window:primary_monitor", in_default_set, &desktop_value<&backend::primary_monitor>),
    operation("window:available_monitors", in_default_set, &available_monitors),
    operation("window:monitor_from_point", in_default_set, &monitor_from_point),
    operation("window:cursor_position", in_default_set, &desktop_value<&backend::cursor_position>),
    operation("window:is_fullscreen", in_default_set, &flag_of<fullscreen>),
    operation("window:is_minimized", in_default_set, &flag_of<minimized>),
    operation("window:is_maximized", in_default_set, &flag_of<maximized>),
    operation("window:is_focused", in_default_set, &flag_of<focused>),
    operation("window:is_decorated", in_default_set, &flag_of<decorated>),
    operation("window:is_resizable", in_default_set, &flag_of<resizable>),
    operation("window:is_maximizable", in_default_set, &flag_of<maximizable>),
    operation("window:is_minimizable", in_default_set, &flag_of<minimizable>),
    operation("window:is_closable", in_default_set, &flag_of<closable>),
    operation("window:is_visible", in_default_set, &flag_of<visible>),
    operation("window:is_enabled", in_default_set, &flag_of<enabled>),
    operation("window:is_always_on_top", in_default_set, &flag_of<always_on_top>),
    operation("window:activity_name", in_default_set, &not_on_this_platform),
    operation("window:scene_identifier", in_default_set, &not_on_this_platform),
    operation("window:toggle_maximize", in_default_set, &window_action<&backend::toggle_maximize>),
    operation("window:create", outside_default_set, nullptr),
    operation("window:close", outside_default_set, nullptr),
    operation("window:destroy", outside_default_set, nullptr),
    operation("window:hide", outside_default_set, nullptr),
    operation("window:show", outside_default_set, nullptr),
    operation("window:set_position", outside_default_set, nullptr),
    operation("window:set_size", outside_default_set, nullptr),
    operation("window:set_min_size", outside_default_set, nullptr),
    operation("window:set_max_size", outside_default_set, nullptr),
    operation("window:set_title", outside_default_set, nullptr),
    operation("window:minimize", outside_default_set, nullptr),
    operation("window:unminimize", outside_default_set, nullptr),
    operation("window:maximize", outside_default_set, nullptr),
    operation("window:unmaximize", outside_default_set, nullptr),
    operation("window:set_fullscreen", outside_default_set, nullptr),
    operation("window:set_focus", outside_default_set, nullptr),
    operation("window:set_decorations", outside_default_set, nullptr),
    operation("window:set_always_on_top", outside_default_set, nullptr),
    operation("window:set_resizable", outside_default_set, nullptr),
    operation("window:set_icon", outside_default_set, nullptr),
    operation("window:set_cursor_icon", outside_default_set, nullptr),
    operation("window:set_cursor_position", outside_default_set, nullptr),
    operation("window:set_cursor_visible", outside_default_set, nullptr),
    operation("window:set_skip_taskbar", outside_default_set, nullptr),
    operation("window:request_user_attention", outside_default_set, nullptr),
    operation("window:start_dragging", outside_default_set, nullptr),
    operation("window:start_resize_dragging", outside_default_set, nullptr),
};

} // namespace

std::span<operation_info const> operation_catalogue() noexcept {
    return catalogue;
}

operation_info const* find_operation(std::string_view name) noexcept {
    auto const found = std::ranges::find(catalogue, name, &operation_info::name);
    return found == catalogue.end() ? nullptr : &*found;
}

std::span<std::string_view const> operation_groups() noexcept {
    return groups;
}

} // namespace fw
