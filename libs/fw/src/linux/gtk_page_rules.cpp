// What WebKitGTK lets a page do that the framework's rules do not: open a window, take the window full
// screen, write a download, open the inspector, offer the context menu's items that do either.
#include "gtk_internal.hpp"

#include <url/url.hpp>
#include <utility>

namespace fw::backend {

namespace {

// window.open never reaches decide-policy; refusing here makes it return null.
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept {
    return nullptr;
}

// Fullscreen is the window's, so only pages that the access rules give operations in it may take it: the
// committed top document decides, not the address of a load that is still on its way. The engine makes the
// window full screen itself once this lets the request go on.
gboolean decide_fullscreen(WebKitWebView*, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        if (!core::gives_operations(*win.rt, win, win.committed_address))
            return TRUE;
        win.screen.page_entered();
        return FALSE;
    } catch (...) {
        return TRUE;
    }
}

gboolean fullscreen_window_again(gpointer data) noexcept {
    auto* window = static_cast<GtkWindow*>(data);
    auto const* win = static_cast<native_window const*>(g_object_get_data(G_OBJECT(window), window_key));
    if (win && win->screen.window_full())
        gtk_window_fullscreen(window);
    g_object_unref(window);
    return G_SOURCE_REMOVE;
}

// The page's element leaves full screen, and the engine gives the window its frame back after this handler,
// whoever took the window full screen. A window that the player had made full screen is made so again.
gboolean page_left_fullscreen(WebKitWebView*, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        win.screen.page_left();
        if (win.screen.window_full())
            g_idle_add(&fullscreen_window_again, g_object_ref(win.window));
    } catch (...) {
    }
    return FALSE;
}

// Only the framework's own script world sees the page's document untouched: the page may have replaced
// exitFullscreen in its own.
constexpr char const* full_screen_world = "fw-full-screen";

// No response is written to disk without the player: every download is cancelled before it has a
// destination. The top document's download responses never get here (the response decision hands them to
// the download hook); what comes here was started without a response decision: a `download` link. The top
// document's, whose navigation the hook let through, goes to the download hook; where the engine does not
// say whose it is, a web address goes there only as the one launch of a press of the player's.
void refuse_download(WebKitNetworkSession*, WebKitDownload* download, gpointer) noexcept {
    try {
        webkit_download_cancel(download);
        native_window* win = window_of_view(webkit_download_get_web_view(download));
        char const* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        auto const address = url::parse(uri ? uri : "");
        if (!win || !address || !core::takes_download(win->options, *address))
            return;
        if (!win->navigation.allowed.covers(address->href()) && !std::exchange(win->unused_gesture, false))
            return;
        core::hand_over_download(win->options, *address);
    } catch (...) {
    }
}

// A press of a mouse button or a key in the web view: the player's gesture, which may start one launch.
gboolean note_gesture(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) noexcept {
    auto const type = gdk_event_get_event_type(event);
    if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN)
        static_cast<native_window*>(data)->unused_gesture = true;
    return FALSE;
}

// The engine's context menu keeps what works in this window: editing, copying, the page's history and media
// controls. Items that would open a window (none opens here), save to disk or open the inspector go.
bool menu_item_works_here(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        return false;
    default:
        return true;
    }
}

gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) noexcept {
    try {
        // Removing an item shifts the ones after it, so the walk goes from the end; separators left at an end
        // or beside each other go as well.
        bool separator_after = true;
        for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
            WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
            bool const separator = webkit_context_menu_item_is_separator(item);
            if (separator ? separator_after
                          : !menu_item_works_here(webkit_context_menu_item_get_stock_action(item)))
                webkit_context_menu_remove(menu, item);
            else
                separator_after = separator;
        }
        if (webkit_context_menu_get_n_items(menu) > 0) {
            WebKitContextMenuItem* first = webkit_context_menu_first(menu);
            if (webkit_context_menu_item_is_separator(first))
                webkit_context_menu_remove(menu, first);
        }
        // An empty menu is not shown.
        return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
    } catch (...) {
        return TRUE;
    }
}

// GTK's inspector opens on Ctrl+Shift+I and Ctrl+Shift+D wherever the desktop's setting allows it (Debian's
// default): a debugger over the game on a player's key. The window takes those two keys first.
gboolean refuse_inspector_keys(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                               gpointer) noexcept {
    auto const mods = state & gtk_accelerator_get_default_mod_mask();
    if (mods != (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
        return FALSE;
    guint const key = gdk_keyval_to_lower(keyval);
    return key == GDK_KEY_i || key == GDK_KEY_d ? TRUE : FALSE;
}

} // namespace

void refuse_downloads(WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(&refuse_download), nullptr);
}

void keep_page_rules(native_window& window) {
    GtkWidget* view = GTK_WIDGET(window.view);
    native_window* raw = &window;
    g_signal_connect(view, "create", G_CALLBACK(&refuse_new_window), nullptr);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(&decide_fullscreen), raw);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(&page_left_fullscreen), raw);
    // The player's presses are seen before the page's, and left to it.
    GtkEventController* gestures = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(gestures, GTK_PHASE_CAPTURE);
    g_signal_connect(gestures, "event", G_CALLBACK(&note_gesture), raw);
    gtk_widget_add_controller(view, gestures);
    g_signal_connect(view, "context-menu", G_CALLBACK(&trim_context_menu), nullptr);
    decide_script_dialogs(window);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&refuse_inspector_keys), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(window.window), keys);
}

void apply_full_screen(native_window& window, full_screen::change const& change) {
    if (change.leave_page) {
        constexpr std::string_view leave = "document.fullscreenElement && document.exitFullscreen()";
        webkit_web_view_evaluate_javascript(window.view, leave.data(), static_cast<gssize>(leave.size()),
                                            full_screen_world, nullptr, nullptr, nullptr, nullptr);
    }
    if (change.window == true)
        gtk_window_fullscreen(window.window);
    else if (change.window == false)
        gtk_window_unfullscreen(window.window);
}

} // namespace fw::backend
