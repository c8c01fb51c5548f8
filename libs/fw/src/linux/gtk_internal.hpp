#pragma once

// What the Linux backend's files share.
#include "../backend.hpp"
#include "../navigation_tracker.hpp"
#include "../page_rules.hpp"

#include <chrono>
#include <fw/window.hpp>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <url/url.hpp>
#include <vector>
#include <webkit/webkit.h>

namespace fw::backend {

template <class T> struct g_object_deleter {
    void operator()(T* object) const noexcept { g_object_unref(object); }
};
template <class T> using g_ptr = std::unique_ptr<T, g_object_deleter<T>>;

// The key under which a GTK window and its web view hold their native_window.
inline constexpr char const* window_key = "fw-native-window";

// A window with its web view; freed with the GTK window. It holds the web view and its scripts until then, so
// that it can disconnect every handler it gave them: either may outlive the window.
struct native_window {
    runtime* rt = nullptr;
    window_options options;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    g_ptr<WebKitWebView> view_ref;
    g_ptr<WebKitUserContentManager> scripts;
    navigation_tracker navigation;
    dialog_limit dialogs;          // the top document's script dialogs (gtk_dialogs.cpp)
    full_screen screen;            // the window's and page's full screen (gtk_page_rules.cpp, gtk_keys.cpp)
    bool unused_gesture = false;   // a press of the player's that has started no launch yet
    std::string committed_address; // the top document's, as the view reported it at commit
    // The backend's number of the committed top document, and of the one that its back-forward entry showed
    // before, which the engine's cache may be restoring (gtk_page_cache.cpp).
    std::uint64_t document = 0;
    std::uint64_t restorable_document = 0;
    // Menus (gtk_menus.cpp): the box that holds the menu bar above the web view, the bar, its actions and
    // the accelerators, and the popup menu shown last.
    GtkWidget* content = nullptr;
    GtkWidget* menu_bar = nullptr;
    std::optional<menu> shown_bar;
    g_ptr<GSimpleActionGroup> bar_actions;
    GtkShortcutController* shortcuts = nullptr;
    g_ptr<GtkWidget> popup;
    // The timer that reports again, while it lasts, that the web process does not answer, the grace that
    // decides when it is ended, and the load that follows a process's end, with its address
    // (gtk_recovery.cpp).
    guint unresponsive_timeout = 0;
    hang_grace hang;
    guint recovery_load = 0;
    std::string recovery_address;
    // The timer that gives the pending top-level load up to the network (gtk_network.cpp).
    guint offline_timer = 0;
    // The hidden view that starts the web process of `options.warm_up_site`, until it has loaded.
    g_ptr<WebKitWebView> warm_up_view;
};

// The window whose web view this is, or nullptr for a view the backend did not make.
native_window* window_of_view(WebKitWebView* view) noexcept;

// Finishes a request of one of the backend's schemes with what the core decided: the status, the headers (the
// type as the response's content type, the others as they stand) and the body of `size` bytes in `body`
// (gtk_channel.cpp).
void finish_request(WebKitURISchemeRequest* request, int status,
                    std::vector<core::http_header> const& headers, GInputStream* body, gint64 size);

// Answers a request of the built-in content's scheme with what the core serves at its address; `data` is the
// runtime (gtk_channel.cpp).
void serve_content(WebKitURISchemeRequest* request, gpointer data) noexcept;

// The scheme of the page-call channel, which no document may show (gtk_channel.cpp).
extern char const* const page_channel_scheme;
// Registers the page-call scheme on the web context (gtk_channel.cpp).
void register_page_channel(runtime& rt, WebKitWebContext* context);

// Adds the top-level navigation observer to a window's scripts and connects the navigation signals of its
// web view (gtk_navigation.cpp).
void track_navigations(native_window& window);
// Loads the window's first page, which the hook judges before the load starts.
void load_start_page(native_window& window, std::string const& start);

// Registers on the web context a scheme whose navigations end at the navigation hook: its every request fails
// at once, which the top document's load-failed reports (gtk_navigation.cpp). Registering twice is harmless.
void register_hook_scheme(WebKitWebContext* context, std::string const& scheme);

// Starts the web process of the window's `options.warm_up_site`, if it names one, and looks up its host
// (gtk_warm_up.cpp); the process waits in WebKit's per-site cache for the window's first navigation there.
void warm_up_site(native_window& window, WebKitWebContext* context, WebKitNetworkSession* session);
// Lets the warm-up view go, which leaves its process to the cache; before the window goes away.
void drop_warm_up_view(native_window& window) noexcept;
// Counts the web processes that the context starts, which tells the top document's hook-scheme navigations
// from frames' (gtk_navigation.cpp).
void count_web_processes(WebKitWebContext* context);

// Forgets what the tracker holds of the navigations of a document that has just committed.
void navigation_committed(native_window& window) noexcept;

// Disconnects the window's handlers from its web view and scripts before the window goes away.
void stop_tracking(native_window& window) noexcept;

// Loads what the core says when the window's web process ends, and ends a process that stays unresponsive
// (gtk_recovery.cpp).
void watch_web_process(native_window& window);
// Ends the window's web process as the window goes, hung or not.
void end_web_process(native_window& window) noexcept;

// Reports the window's top-level loads to the core and shows its offline notice when one waits too long; the
// network monitor's changes retry it (gtk_network.cpp). Connected before the navigation handlers.
void watch_top_loads(native_window& window);
// Stops the window's timer as the window goes.
void stop_watching_top_loads(native_window& window) noexcept;
// Follows GIO's network monitor for the run's windows and their network session, until unwatch_network().
void watch_network(runtime& rt, WebKitNetworkSession* session);
void unwatch_network() noexcept;

// The keys, mouse buttons and wheel that players expect of a browser window, acting on what the page leaves
// unhandled (gtk_keys.cpp).
void attach_player_keys(native_window& window);

// Does what the full-screen state answered: the page's element leaves full screen (an exitFullscreen in the
// top document, from a script world that the page cannot reach), the window takes or leaves full screen
// (gtk_page_rules.cpp).
void apply_full_screen(native_window& window, full_screen::change const& change);
// What the engine leaves to the host (gtk_page_rules.cpp): no new window opens, only a top document that the
// access rules give operations takes fullscreen, the player's presses are noted for the one launch each may
// start, the context menu keeps what works here, the inspector's keys do nothing, and script dialogs are
// limited (gtk_dialogs.cpp).
void keep_page_rules(native_window& window);
// Cancels every download that the network session starts without a response decision, and hands the address
// of the top document's to the download hook (gtk_page_rules.cpp).
void refuse_downloads(WebKitNetworkSession* session);
// Script dialogs (gtk_dialogs.cpp): at most the core's limit per top document, and none left open once the
// window closes.
void decide_script_dialogs(native_window& window);
// Chooses how windows and web views draw, before the first window exists: software drawing where OpenGL is
// software or missing, unless the player's environment chose (gtk_rendering.cpp).
void choose_rendering_before_windows();
// Gives a web view's settings the chosen drawing.
void apply_rendering(WebKitSettings* settings);
// A link clicked with the middle button or a modifier, which the player means for a new window: nothing loads
// in the window, and the navigation hook hears of the address (gtk_new_window.cpp). True when it was one.
bool take_new_window_gesture(native_window& window, WebKitNavigationPolicyDecision* decision);

// The back-forward cache (gtk_page_cache.cpp): `keep_page_cache` turns it on for a new window's web view and
// listens for restored documents; `document_committed` hands a commit to the core, which sets aside what the
// document that left held; `stop_page_cache` before the window goes.
void keep_page_cache(native_window& window, WebKitSettings* settings);
void document_committed(native_window& window, std::string const& leaving_address);
void stop_page_cache(native_window& window) noexcept;

// Starts the window as the core planned it (maximised, its zoom) and, where it remembers its state, hands the
// core that state when the player closes it (gtk_window_state.cpp).
void start_as_planned(native_window& window);

// Gives the window the web view's background until the view has painted (gtk_first_frame.cpp).
void paint_like_the_web_view(native_window& window);

// A texture of 8-bit RGBA pixels, rows top to bottom (copied).
g_ptr<GdkTexture> texture_of(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba);

// Gives the window the controller for its menus' accelerators (gtk_menus.cpp).
void attach_menus(native_window& window);
// Closes the window's popup menu, if one is shown.
void close_popup(native_window& window) noexcept;

} // namespace fw::backend
