// A window's state between runs on GTK 4: where windows may go on each monitor, a window's start as the core
// planned it (maximised, zoomed) and its state as the player leaves it. GTK 4.8 has no way to place a window,
// on X11 or Wayland, so the place is neither kept nor restored: the window system puts the window.
#include "gtk_internal.hpp"

#include <algorithm>
#include <cmath>
#include <gdk/x11/gdkx.h>

namespace fw::backend {

namespace {

// The monitor's work area in logical pixels: the X11 window manager's (less panels and docks); elsewhere the
// whole monitor, which is all that GTK tells.
GdkRectangle work_area_of(GdkMonitor* monitor) {
    GdkRectangle area{};
    if (GDK_IS_X11_MONITOR(monitor))
        gdk_x11_monitor_get_workarea(monitor, &area);
    else
        gdk_monitor_get_geometry(monitor, &area);
    if (area.width <= 0 || area.height <= 0)
        gdk_monitor_get_geometry(monitor, &area);
    return area;
}

// Logical pixels.
constexpr extent x11_frame{8, 40};

screen_room room_of(GdkMonitor* monitor) {
    GdkRectangle const area = work_area_of(monitor);
    int const scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // The frame that an X11 window manager draws around the window is known only once the window shows: room
    // is left for borders and a title bar as window managers draw them, at the desktop's scale (a frame
    // drawn at scale 1, as openbox draws it, gets more than it needs). On Wayland GTK draws the window's
    // frame inside its size.
    extent const frame =
        GDK_IS_X11_MONITOR(monitor) ? extent{x11_frame.width * scale, x11_frame.height * scale} : extent{};
    return {.position = {area.x * scale, area.y * scale},
            .size = {area.width * scale, area.height * scale},
            .scale_factor = static_cast<double>(scale),
            .frame = frame};
}

// Leaving the window: its size as it was last neither maximised nor full screen (GTK keeps that as the
// default size), whether it is maximised, and its zoom.
gboolean note_state_on_close(GtkWindow* window, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        int width = 0;
        int height = 0;
        gtk_window_get_default_size(window, &width, &height);
        if (width <= 0 || height <= 0)
            return FALSE;
        core::window_closing(*win.rt, win,
                             {.width = static_cast<double>(width),
                              .height = static_cast<double>(height),
                              .maximized = gtk_window_is_maximized(window) != FALSE,
                              .zoom = webkit_web_view_get_zoom_level(win.view)});
    } catch (...) {
    }
    return FALSE;
}

} // namespace

std::vector<screen_room> screen_rooms() {
    std::vector<screen_room> rooms;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return rooms;
    GdkMonitor* primary =
        GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_primary_monitor(display) : nullptr;
    if (primary)
        rooms.push_back(room_of(primary));
    GListModel* list = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        g_ptr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(list, i)));
        if (monitor.get() != primary)
            rooms.push_back(room_of(monitor.get()));
    }
    return rooms;
}

void start_as_planned(native_window& win) {
    window_options const& s = win.options;
    if (s.start_maximized)
        gtk_window_maximize(win.window);
    if (s.start_zoom != 1)
        webkit_web_view_set_zoom_level(win.view, s.start_zoom);
    if (s.remember_state)
        g_signal_connect(win.window, "close-request", G_CALLBACK(&note_state_on_close), &win);
}

} // namespace fw::backend
