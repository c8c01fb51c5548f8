// What players expect of a browser window: reload, history, zoom, full screen and closing, by keyboard, the
// mouse's side buttons and Ctrl+wheel. WebKitGTK hands every key to the page first and puts back on the
// display only the keys the page left unhandled (no preventDefault), which then bubble from the web view up
// to the window: a bubble-phase controller on the window sees exactly those. The menus' accelerators sit in
// the capture phase (gtk_menus.cpp) and so come before the page and these.
#include "gtk_internal.hpp"

#include <algorithm>
#include <array>

namespace fw::backend {

namespace {

// The zoom levels, as browsers step through them.
constexpr std::array zoom_levels{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

void zoom_by(WebKitWebView* view, int steps) {
    double const now = webkit_web_view_get_zoom_level(view);
    // The nearest level, then `steps` from there.
    auto const nearest = std::ranges::min_element(
        zoom_levels, {}, [now](double level) { return level > now ? level - now : now - level; });
    auto const index = std::clamp<std::ptrdiff_t>((nearest - zoom_levels.begin()) + steps, 0,
                                                  static_cast<std::ptrdiff_t>(zoom_levels.size()) - 1);
    webkit_web_view_set_zoom_level(view, zoom_levels[static_cast<std::size_t>(index)]);
}

// Acts on one key the page did not handle; true when it was one of ours.
bool act_on_key(native_window& win, guint keyval, GdkModifierType state) {
    auto const mods = static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
    bool const plain = mods == 0;
    bool const ctrl = mods == GDK_CONTROL_MASK;
    bool const ctrl_shift = mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    guint const key = gdk_keyval_to_lower(keyval);
    WebKitWebView* view = win.view;

    if ((plain && key == GDK_KEY_F5) || (ctrl && key == GDK_KEY_r))
        webkit_web_view_reload(view);
    else if ((mods == GDK_SHIFT_MASK && key == GDK_KEY_F5) || (ctrl_shift && key == GDK_KEY_r))
        webkit_web_view_reload_bypass_cache(view);
    // '+' is a shifted key on most layouts, and '=' shares its key: both zoom in, with or without Shift.
    else if ((ctrl || ctrl_shift) && (key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add))
        zoom_by(view, 1);
    else if ((ctrl || ctrl_shift) &&
             (key == GDK_KEY_minus || key == GDK_KEY_underscore || key == GDK_KEY_KP_Subtract))
        zoom_by(view, -1);
    else if (ctrl && (key == GDK_KEY_0 || key == GDK_KEY_KP_0 || key == GDK_KEY_KP_Insert))
        webkit_web_view_set_zoom_level(view, 1.0);
    else if (plain && key == GDK_KEY_F11)
        apply_full_screen(win, win.screen.pressed(full_screen::key::f11));
    else if (plain && key == GDK_KEY_Escape && win.screen.window_full())
        apply_full_screen(win, win.screen.pressed(full_screen::key::escape));
    else if (ctrl && (key == GDK_KEY_q || key == GDK_KEY_w))
        gtk_window_close(win.window); // as the player closes it
    else
        return false;
    return true;
}

// Alt+Left and Alt+Right. WebKitGTK 2.50 reports every arrow key as handled by the page, whatever the page
// did, so these never come back from it: the window takes them before the page, as a browser's reserved keys.
gboolean history_key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                             gpointer data) noexcept {
    auto& win = *static_cast<native_window*>(data);
    if ((state & gtk_accelerator_get_default_mod_mask()) != GDK_ALT_MASK)
        return FALSE;
    // Judged by the navigation hook like any traversal.
    if (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left)
        webkit_web_view_go_back(win.view);
    else if (keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right)
        webkit_web_view_go_forward(win.view);
    else
        return FALSE;
    return TRUE;
}

// F11 and Escape while the page's element is full screen: the player's way out, which the page neither sees
// nor keeps, ends the page's full screen and the window's together. WebKitGTK would act on Escape in the view
// alone, and a page that keeps F11 would keep the window framed around its full-screen element.
gboolean full_screen_key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                 gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        if (!win.screen.page_full() || (state & gtk_accelerator_get_default_mod_mask()) != 0 ||
            (keyval != GDK_KEY_F11 && keyval != GDK_KEY_Escape))
            return FALSE;
        apply_full_screen(win, win.screen.pressed(keyval == GDK_KEY_F11 ? full_screen::key::f11
                                                                        : full_screen::key::escape));
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

gboolean key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                     gpointer data) noexcept {
    try {
        return act_on_key(*static_cast<native_window*>(data), keyval, state) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

// The mouse's back and forward buttons (8 and 9 on X11 and Wayland). The page sees the press as well; the
// window acts on it as browsers do.
void side_button_pressed(GtkGestureClick* gesture, int, double, double, gpointer data) noexcept {
    auto& win = *static_cast<native_window*>(data);
    guint const button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button == 8)
        webkit_web_view_go_back(win.view);
    else if (button == 9)
        webkit_web_view_go_forward(win.view);
}

// Ctrl+wheel zooms, one level a notch, where the page did not take the wheel itself.
gboolean scrolled(GtkEventControllerScroll* controller, double, double dy, gpointer data) noexcept {
    auto& win = *static_cast<native_window*>(data);
    auto const state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    if ((state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK || dy == 0)
        return FALSE;
    zoom_by(win.view, dy < 0 ? 1 : -1);
    return TRUE;
}

} // namespace

void attach_player_keys(native_window& window) {
    GtkWidget* widget = GTK_WIDGET(window.window);

    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&key_pressed), &window);
    gtk_widget_add_controller(widget, keys);

    // After the menus' accelerators, which the window got first.
    GtkEventController* history_keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(history_keys, GTK_PHASE_CAPTURE);
    g_signal_connect(history_keys, "key-pressed", G_CALLBACK(&history_key_pressed), &window);
    gtk_widget_add_controller(widget, history_keys);

    GtkEventController* full_screen_keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(full_screen_keys, GTK_PHASE_CAPTURE);
    g_signal_connect(full_screen_keys, "key-pressed", G_CALLBACK(&full_screen_key_pressed), &window);
    gtk_widget_add_controller(widget, full_screen_keys);

    GtkGesture* buttons = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
    // Before the web view, which would otherwise keep the press to itself; the gesture never claims it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
    g_signal_connect(buttons, "pressed", G_CALLBACK(&side_button_pressed), &window);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(buttons));

    GtkEventController* wheel = gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
        GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_BUBBLE);
    g_signal_connect(wheel, "scroll", G_CALLBACK(&scrolled), &window);
    gtk_widget_add_controller(widget, wheel);
}

} // namespace fw::backend
