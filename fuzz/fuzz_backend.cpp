// A backend with no platform, so that the fuzz targets run the portable core as it is: a window is a
// record, the desktop gives fixed answers, and the scripts that the core runs in a page are kept for the
// targets to read.
#include "fuzz_backend.hpp"

#include "catalogue.hpp"

#include <deque>
#include <fw/app.hpp>
#include <fw/window.hpp>
#include <utility>

namespace fw::backend {

struct native_window {
    std::string label;
    std::vector<std::string> scripts;
};

namespace {
std::deque<native_window> windows; // stable addresses; the fuzz targets never close a window

monitor const screen{.name = "fuzz", .position = {0, 0}, .size = {1920, 1080}, .scale_factor = 1};
} // namespace

std::string_view builtin_origin() noexcept {
    return "app://localhost";
}

std::string_view page_transport() noexcept {
    return "(name, body) => Promise.resolve({ ok: false, value: 'no transport in the fuzz build' })";
}

// No event loop: the program is ready at once and done when it has set up.
result<> run(runtime&, std::function<result<>()> const& ready) {
    return ready();
}

result<native_window*> create_window(runtime&, window_options options, std::string const&) {
    return &windows.emplace_back(native_window{std::move(options.label), {}});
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
    return fail("the fuzz backend has no window positions");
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
result<point> cursor_position() {
    return fail("the fuzz backend has no pointer");
}
result<std::string> folder(known_folder which) {
    return "/nonexistent/fuzz/" + std::to_string(static_cast<int>(which));
}

// Every image decodes to one transparent pixel: the core's checks around the decoder run, no decoder does.
result<held_image> decode_image(std::span<std::uint8_t const>, image_format) {
    return held_image{.width = 1, .height = 1, .rgba = {0, 0, 0, 0}};
}

// Menus show nowhere; tray icons are records, so that the core's bookkeeping of them runs.
void show_menu_bar(native_window&, std::optional<menu> const&) {}
result<> popup_menu(native_window&, menu const&, point) {
    return {};
}

struct native_tray {
    tray_icon shown;
};
result<native_tray*> create_tray(runtime&, tray_icon const& icon) {
    return new native_tray{icon};
}
void update_tray(native_tray& tray, tray_icon const& icon) {
    tray.shown = icon;
}
void remove_tray(native_tray& tray) noexcept {
    delete &tray;
}

} // namespace fw::backend

namespace fuzz {

std::vector<std::string> take_scripts(fw::backend::native_window& window) {
    return std::exchange(window.scripts, {});
}

namespace {

fw::access_table test_rules() {
    std::vector<std::string> defaults;
    for (auto const group : fw::operation_groups())
        defaults.push_back(std::string(group) + ":default");
    auto table = fw::access_table::create({
        {.identifier = "local",
         .windows = {"main"},
         .webviews = {},
         .local = true,
         .remote = {},
         .permissions = defaults},
        {.identifier = "remote",
         .windows = {"main"},
         .webviews = {},
         .local = false,
         .remote = {"https://*.example.com/*"},
         .permissions = defaults},
    });
    if (!table) {
        __builtin_fprintf(stderr, "fuzz: the test rules do not resolve: %s\n",
                          table.error().message().c_str());
        __builtin_trap();
    }
    return std::move(*table);
}

fw::runtime& build_runtime() {
    static fw::runtime rt{.description = {.package = {.name = "Fuzz App",
                                                      .version = {1, 2, 3},
                                                      .package_name = "fuzz-app",
                                                      .description = "",
                                                      .authors = ""},
                                          .identifier = "org.example.fuzz",
                                          .content = {},
                                          .default_window_icon = {},
                                          .access = test_rules()}};
    // The windows come from the core's own builder, as the program's do.
    fw::app application(rt);
    for (char const* label : {"main", "other"})
        if (!fw::window_builder(application, label, "index.html").build())
            __builtin_trap();
    return rt;
}

} // namespace

fw::runtime& test_runtime() {
    static fw::runtime& rt = build_runtime();
    return rt;
}

} // namespace fuzz
