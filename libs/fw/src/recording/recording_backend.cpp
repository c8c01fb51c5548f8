// A backend with no platform, for the unit tests and the fuzz targets: a window is a record, the desktop
// gives fixed answers, and what the core hands the backend (scripts run in a page, menu bars, popups, tray
// icons) is kept for the tests to read.
#include "recording_backend.hpp"

#include <deque>
#include <fw/window.hpp>
#include <utility>

namespace fw {

namespace recording {
bool tray_host = true;
} // namespace recording

namespace backend {

struct native_window {
    std::string label;
    std::vector<std::string> document_start_scripts;
    std::vector<std::string> scripts;
    std::optional<menu> menu_bar;
    std::vector<menu> popups;
};

namespace {
std::deque<native_window> windows; // stable addresses; a window's record outlives the window

monitor const screen{.name = "recording", .position = {0, 0}, .size = {1920, 1080}, .scale_factor = 1};
} // namespace

std::string_view builtin_origin() noexcept {
    return "app://localhost";
}

// No page runs here: nothing answers at this address.
std::string_view page_channel_address() noexcept {
    return "recording://localhost/";
}

// No event loop: the program is ready at once and done when it has set up.
result<> run(runtime&, std::function<result<>()> const& ready) {
    return ready();
}

result<native_window*> create_window(runtime&, window_options options, std::string const&,
                                     std::vector<std::string> const& scripts) {
    return &windows.emplace_back(native_window{std::move(options.label), scripts, {}, std::nullopt, {}});
}

void run_in_page(native_window& window, std::string const& script) {
    window.scripts.push_back(script);
}

std::string title(native_window& window) {
    return window.label;
}
theme window_theme(native_window&) {
    return theme::light;
}
double scale_factor(native_window&) {
    return 1.5;
}
result<point> inner_position(native_window&) {
    return point{10, 20};
}
// One question that the platform cannot answer, as on desktops that keep window positions to themselves.
result<point> outer_position(native_window&) {
    return fail("the recording backend has no window positions");
}
extent inner_size(native_window&) {
    return {800, 600};
}
extent outer_size(native_window&) {
    return {802, 630};
}
std::optional<monitor> current_monitor(native_window&) {
    return screen;
}
bool has_flag(native_window&, window_flag flag) {
    return flag == window_flag::visible || flag == window_flag::enabled || flag == window_flag::decorated;
}
void toggle_maximize(native_window&) {}
point webview_position(native_window&) {
    return {0, 30};
}
extent webview_size(native_window&) {
    return {800, 600};
}
void toggle_devtools(native_window&) {}

std::vector<monitor> monitors() {
    return {screen};
}
std::optional<monitor> primary_monitor() {
    return screen;
}
std::vector<screen_room> screen_rooms() {
    return {{.position = screen.position, .size = screen.size, .scale_factor = screen.scale_factor}};
}
result<point> cursor_position() {
    return fail("the recording backend has no pointer");
}
result<std::string> folder(known_folder which) {
    return "/nonexistent/recording/" + std::to_string(static_cast<int>(which));
}

// Every image decodes to one transparent pixel: the core's checks around the decoder run, no decoder does.
result<held_image> decode_image(std::span<std::uint8_t const>, image_format) {
    return held_image{.width = 1, .height = 1, .rgba = {0, 0, 0, 0}};
}

// Menus and tray icons are records, so that the core's bookkeeping of them runs and can be read.
void show_menu_bar(native_window& window, std::optional<menu> const& bar) {
    window.menu_bar = bar;
}
result<> popup_menu(native_window& window, menu const& popup, point) {
    window.popups.push_back(popup);
    return {};
}

struct native_tray {
    tray_icon shown;
};
result<native_tray*> create_tray(runtime&, tray_icon const& icon) {
    if (!recording::tray_host)
        return fail("no tray host: the recording backend was told that none runs");
    return new native_tray{icon};
}
void update_tray(native_tray& tray, tray_icon const& icon) {
    tray.shown = icon;
}
void remove_tray(native_tray& tray) noexcept {
    delete &tray;
}

} // namespace backend

namespace recording {

std::vector<std::string> const& document_start_scripts(backend::native_window const& window) {
    return window.document_start_scripts;
}

std::vector<std::string> take_scripts(backend::native_window& window) {
    return std::exchange(window.scripts, {});
}

std::optional<backend::menu> const& menu_bar(backend::native_window const& window) {
    return window.menu_bar;
}

std::vector<backend::menu> take_popups(backend::native_window& window) {
    return std::exchange(window.popups, {});
}

backend::tray_icon const& shown(backend::native_tray const& tray) {
    return tray.shown;
}

} // namespace recording

} // namespace fw
