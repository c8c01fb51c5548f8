#pragma once

// The whole seam between the portable core and a platform backend (libs/fw/BACKEND.md). A backend defines
// everything in fw::backend; it calls into the core only through the functions in fw::core below, and holds
// the runtime only by reference. Of the core's files a backend includes this one and navigation_tracker.hpp.
#include <chrono>
#include <cstdint>
#include <functional>
#include <fw/error.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace url {
class url;
} // namespace url

namespace fw {

struct runtime;
struct window_options;
struct rgba_image;

// An image that the framework holds for a page until the page releases it or goes away.
struct held_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // 8-bit RGBA, rows top to bottom
    bool operator==(held_image const&) const = default;
};

namespace backend {

// A backend's own per-window state, opaque to the core; the core's window registry points at it.
struct native_window;

struct point {
    int x = 0;
    int y = 0;
    bool operator==(point const&) const = default;
};

struct extent {
    int width = 0;
    int height = 0;
};

// A monitor in physical pixels of the virtual screen.
struct monitor {
    std::optional<std::string> name;
    point position;
    extent size;
    double scale_factor = 1;
};

// Where windows may go on one monitor: its work area (the monitor less the desktop's panels and task bars) in
// physical pixels of the virtual screen, its scale, and what a window's frame adds to its inner size there.
struct screen_room {
    point position = {};
    extent size = {};
    double scale_factor = 1;
    extent frame = {};
};

// What a window keeps of itself between runs: its inner size in logical pixels as it was last neither
// maximised nor full screen, whether it was maximised, the zoom of its web view and, where the platform lets
// a program place a window, the place of its outer top-left corner in physical pixels.
struct window_state {
    double width = 0;
    double height = 0;
    bool maximized = false;
    double zoom = 1;
    std::optional<point> position = {};
    bool operator==(window_state const&) const = default;
};

enum class window_flag {
    fullscreen,
    minimized,
    maximized,
    focused,
    decorated,
    resizable,
    maximizable,
    minimizable,
    closable,
    visible,
    enabled,
    always_on_top,
};

enum class theme { light, dark };

// Folders a page may ask for; the backend maps them to the platform's known folders.
enum class known_folder {
    home,
    temp,
    cache,
    config,
    data,
    local_data,
    runtime,
    desktop,
    document,
    download,
    audio,
    picture,
    public_share,
    templates,
    video,
};

// The origin of the built-in content, without a trailing '/': "app://localhost" where the web view serves
// custom schemes, an http origin under localhost where it does not.
std::string_view builtin_origin() noexcept;

// The address of the backend's page-call channel, ending with '/': the core's page script POSTs each call to
// it with the operation's percent-encoded name appended, and reads the answer's JSON.
std::string_view page_channel_address() noexcept;

// Starts the platform and its event loop on the calling thread, calls `ready` once the loop runs, and
// returns when the last window has closed. An error from `ready` stops the loop and is returned.
[[nodiscard]] result<> run(runtime& rt, std::function<result<>()> const& ready);

// Creates a window with its web view and starts loading `start`, an address on the built-in origin. Every
// frame of every document runs `scripts` first, in their order: the window's initialization scripts and then
// the core's page script. The window calls core::window_closed() when it goes away.
[[nodiscard]] result<native_window*> create_window(runtime& rt, window_options options,
                                                   std::string const& start,
                                                   std::vector<std::string> const& scripts);

// Runs `script` in the window's top document.
void run_in_page(native_window& window, std::string const& script);

// Typed questions about a window and its web view. Sizes and positions are physical pixels; an error says why
// the platform cannot tell.
std::string title(native_window& window);
theme window_theme(native_window& window);
double scale_factor(native_window& window);
[[nodiscard]] result<point> inner_position(native_window& window);
[[nodiscard]] result<point> outer_position(native_window& window);
extent inner_size(native_window& window);
extent outer_size(native_window& window);
std::optional<monitor> current_monitor(native_window& window);
bool has_flag(native_window& window, window_flag flag);
void toggle_maximize(native_window& window);
point webview_position(native_window& window);
extent webview_size(native_window& window);
void toggle_devtools(native_window& window);

// The desktop.
std::vector<monitor> monitors();
// The monitors' rooms for windows, the one where the platform puts a new window first (the primary).
std::vector<screen_room> screen_rooms();
std::optional<monitor> primary_monitor();
[[nodiscard]] result<point> cursor_position();
[[nodiscard]] result<std::string> folder(known_folder which);

// The image formats that pages may hand over; the core has read the header and checked the size.
enum class image_format { png, jpeg };

// Decodes one image into 8-bit RGBA, with the format's decoder only.
[[nodiscard]] result<held_image> decode_image(std::span<std::uint8_t const> bytes, image_format format);

// A key with modifiers, as the core has read it from text such as "Ctrl+Shift+K".
enum modifier : std::uint8_t { shift = 1, control = 2, alt = 4, super = 8 };
enum class named_key {
    none, // a character key
    function,
    space,
    tab,
    enter,
    escape,
    backspace,
    del,
    insert,
    home,
    end,
    page_up,
    page_down,
    up,
    down,
    left,
    right,
};
struct accelerator {
    std::uint8_t modifiers = 0;
    named_key key = named_key::none;
    char character = 0; // for a character key: 'A' to 'Z', '0' to '9' or ASCII punctuation
    int function = 0;   // for a function key: 1 to 24
    bool operator==(accelerator const&) const = default;
};

// The editing actions of the platform's default menu, which the web view performs itself.
enum class edit_action { none, undo, redo, cut, copy, paste, select_all };

enum class menu_item_kind { action, check, submenu, separator, edit };

// What a menu shows, as the core hands it to the backend whole: a backend compares it with what it shows and
// changes what differs. `rid` names the item when it is activated.
struct menu_item {
    std::uint32_t rid = 0;
    menu_item_kind kind = menu_item_kind::action;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<accelerator> shortcut;
    std::optional<held_image> icon;
    edit_action edit = edit_action::none;
    std::vector<menu_item> items; // a submenu's
    bool operator==(menu_item const&) const = default;
};
struct menu {
    std::uint32_t rid = 0;
    std::vector<menu_item> items;
    bool operator==(menu const&) const = default;
};

// Shows `bar` as the window's menu bar, with its accelerators on the window, or takes the bar away.
void show_menu_bar(native_window& window, std::optional<menu> const& bar);
// Pops `popup` up at `at`, logical pixels in the window's web view.
[[nodiscard]] result<> popup_menu(native_window& window, menu const& popup, point at);

// A tray icon, as the core hands it to the backend whole.
struct tray_icon {
    std::uint32_t rid = 0;
    std::string title;
    std::string tooltip;
    std::optional<held_image> icon;
    bool visible = true;
    std::optional<menu> items;
    bool menu_on_left_click = true;
    bool operator==(tray_icon const&) const = default;
};
// A backend's own state of one tray icon.
struct native_tray;
// Shows a new tray icon; an error names what the desktop lacks (no tray host).
[[nodiscard]] result<native_tray*> create_tray(runtime& rt, tray_icon const& icon);
// Shows the icon as `icon` says now.
void update_tray(native_tray& tray, tray_icon const& icon);
// Takes the icon away and frees it.
void remove_tray(native_tray& tray) noexcept;

} // namespace backend

namespace core {

// What an engine attests about one page call, and what the page sent. `webview` is the label of the web view
// that issued the request (empty when it is none of ours), `origin` the calling document's origin as the
// engine attests it (absent when the engine gives none), `name` the operation name as it stands in the
// address, still percent-encoded. `read_body` reads the request body, at most `limit` bytes and one more to
// show that there were more; none when it cannot be read. The core reads it only once it knows the request
// is a call.
struct page_request {
    std::string_view webview;
    std::optional<std::string_view> origin;
    std::string_view method;
    std::string_view name;
    std::function<std::optional<std::string>(std::size_t limit)> read_body;
};

// One header of an answer that the core decides; the backend sends each as it stands.
struct http_header {
    std::string name;
    std::string value;
    bool operator==(http_header const&) const = default;
};

// The answer: an HTTP status, a JSON body and the headers it goes with (its type, no caching, and readable by
// the calling origin when the request named one).
struct page_response {
    int status = 200;
    std::string body;
    std::vector<http_header> headers;
};

// One read of a request body into `buffer`: how many bytes it gave, and whether the body ended with them.
struct body_chunk {
    std::size_t size = 0;
    bool last = false;
};
// Reads a body by chunks until it ends or holds more than `limit` bytes, so that a body past the limit is
// known as such without being read whole; none when a read fails (`read` answers none).
[[nodiscard]] std::optional<std::string>
read_bounded_body(std::size_t limit,
                  std::function<std::optional<body_chunk>(std::span<char> buffer)> const& read);

// What a page may send in one call: the body's size and its JSON nesting.
inline constexpr std::size_t max_page_body_bytes = std::size_t{1} << 20;
inline constexpr std::size_t max_page_depth = 128;

// Decides and answers one page call. `reply` is called exactly once, at once or later (a program command may
// answer from another thread); the backend hands the answer to its engine on the right thread.
void handle_page_request(runtime& rt, page_request const& request, std::function<void(page_response)> reply);

// The built-in content for a request address, or none when the address is not on the built-in origin. It is
// answered with status 200 and its headers (its type; no content security policy: built-in pages may use
// inline scripts, styles and handlers).
struct content_response {
    std::string_view body; // lives as long as the runtime
    std::vector<http_header> headers;
};
std::optional<content_response> serve_content(runtime const& rt, std::string_view address);

// What the backend names the program by: the application identifier (the desktop's name for its windows and
// icons), the package's name for messages to the player, and the default window icon.
std::string const& identifier(runtime const& rt) noexcept;
std::string const& package_name(runtime const& rt) noexcept;
rgba_image const& default_window_icon(runtime const& rt) noexcept;
// The window icon at every size the program has it, as PNG files (possibly none).
std::vector<std::span<std::uint8_t const>> const& window_icon_files(runtime const& rt) noexcept;
// The open windows, in the order they were built.
std::vector<backend::native_window*> open_windows(runtime const& rt);

// The application's own folder below a known folder, named by the identifier: where the web view keeps the
// per-user data, and what pages get for the app_* folders.
[[nodiscard]] result<std::string> application_folder(runtime const& rt, backend::known_folder base);

// The window's top document has been replaced: what its page held is forgotten.
void document_replaced(runtime& rt, backend::native_window& window);
// The same, where the engine may keep the document that left in its back-forward cache: what it held is set
// aside under `leaving`, the backend's name for that document, whose address was `leaving_address`, until
// document_restored() brings it back or newer documents push it out.
void document_replaced(runtime& rt, backend::native_window& window, std::uint64_t leaving,
                       std::string_view leaving_address);
// The engine has brought the document named `key` back from its back-forward cache as the window's top
// document, now at `address`: it holds again what it held when it left, where its origin is the address's.
void document_restored(runtime& rt, backend::native_window& window, std::uint64_t key,
                       std::string_view address);
// The web process of the window's top document has ended (crashed, killed, out of memory, or ended for not
// answering): what its page held is forgotten, and the answer is the built-in address that the window loads
// now, its start page or, when the process keeps ending, its failed-load page (renderer_recovery.hpp). Empty
// for a window that is not in the registry.
std::string top_process_ended(runtime& rt, backend::native_window& window);
// The window is closing, as the player left it: a window that remembers its state keeps `state` for its next
// start.
void window_closing(runtime& rt, backend::native_window& window, backend::window_state const& state);
// The window is gone: it leaves the registry, and what its pages held is forgotten.
void window_closed(runtime& rt, backend::native_window& window);

// The user chose the item `item` of the menu `root` that the window shows (its menu bar or a popup), by mouse
// or accelerator.
void menu_activated(runtime& rt, backend::native_window& window, std::uint32_t root, std::uint32_t item);
// The user chose the item `item` of the tray icon `tray`'s menu.
void tray_menu_activated(runtime& rt, std::uint32_t tray, std::uint32_t item);
// How the user met a tray icon; `at` in physical pixels of the screen where the platform says.
enum class tray_action { click, double_click, middle_click, right_click };
void tray_activated(runtime& rt, std::uint32_t tray, tray_action action, std::optional<backend::point> at);

// The address on the built-in origin of an app-relative path, as windows' start pages are addressed.
std::string builtin_address(std::string_view app_path);
// A top-level load of the window failed (not a cancel) at `failing_address`: the built-in address of its
// failed-load page, which it shows in place of the engine's error page, or empty when the engine's page
// stays: the window has no such page, or the failing address is on the built-in origin (which cannot fail
// for want of a network, and would loop).
// Where the failing address is an http or https one, the page's address carries it as its fragment
// (percent-encoded), for the page's Retry, and the window loads it again by itself when connectivity returns
// while that page shows.
std::string failed_load_address(runtime& rt, backend::native_window& window,
                                std::string_view failing_address);

// The window's top-level loads as the engine reports them, for the offline notice (offline_rule.hpp): a load
// has started (the address it asks for), was redirected (its new address), committed a document (the
// committed address) or failed (the failing address; a cancel too).
enum class top_load { started, redirected, committed, failed };
void top_load_changed(runtime& rt, backend::native_window& window, top_load event, std::string_view address);
// How long after each start the backend asks top_load_overdue.
inline constexpr std::chrono::milliseconds offline_patience{10'000};
// The window's timer, set offline_patience after the latest start, has fired: the address to load now (the
// failed-load page, keeping the overdue navigation's address), or empty when nothing is overdue.
std::string top_load_overdue(runtime& rt, backend::native_window& window);
// The platform's network monitor reports a change of connectivity (`available`, as well as it can tell):
// what the window does now.
struct connectivity_answer {
    std::string load;                // an address to load now (its notice's retry), or empty
    bool fail_page_requests = false; // end the page's requests in flight, which a dead connection would hold
};
connectivity_answer connectivity_changed(runtime& rt, backend::native_window& window, bool available);
// True when the window takes a download of `address` that the engine would start: it has a download hook,
// and the address is a web address (http or https), which the player's browser can fetch again.
bool takes_download(window_options const& options, url::url const& address);
// Hands `address` to the window's download hook when the window takes it.
void hand_over_download(window_options const& options, url::url const& address);
// True when the access rules give a page at `address` any operation in this window: the built-in pages and
// the program's own remote pages, which alone may take the window fullscreen.
bool gives_operations(runtime const& rt, backend::native_window const& window, std::string_view address);

} // namespace core

} // namespace fw
