// A calm start: until the web view has painted, the window shows the web view's own background (the engine's
// default page background) instead of GTK's window grey, or, on X11 before GTK's first frame, whatever lay
// beneath the new window. The pages' background stays the engine's default.
#include "gtk_internal.hpp"

#include <X11/Xlib.h>
#include <algorithm>
#include <cmath>
#include <gdk/x11/gdkx.h>
#include <string>

namespace fw::backend {

namespace {

constexpr char const* window_class = "fw-web-window";

int channel(float value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
}

// On X11 the server fills a mapped window with its background pixel at once, long before GTK's first frame on
// a busy machine; GTK leaves it unset, which shows what lay beneath.
void set_x11_background(GtkWidget* widget, gpointer data) noexcept {
    auto const& colour = *static_cast<GdkRGBA const*>(data);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    auto const pixel = (0xffUL << 24) | (static_cast<unsigned long>(channel(colour.red)) << 16) |
                       (static_cast<unsigned long>(channel(colour.green)) << 8) |
                       static_cast<unsigned long>(channel(colour.blue));
    XSetWindowBackground(display, gdk_x11_surface_get_xid(surface), pixel);
}

void free_colour(gpointer data, GClosure*) noexcept {
    gdk_rgba_free(static_cast<GdkRGBA*>(data));
}

} // namespace

void paint_like_the_web_view(native_window& window) {
    GdkRGBA colour;
    webkit_web_view_get_background_color(window.view, &colour);
    GtkWidget* widget = GTK_WIDGET(window.window);
    gtk_widget_add_css_class(widget, window_class);

    GdkDisplay* display = gtk_widget_get_display(widget);
    if (!g_object_get_data(G_OBJECT(display), window_class)) {
        std::string const css = std::string("window.") + window_class + " { background-color: rgb(" +
                                std::to_string(channel(colour.red)) + "," +
                                std::to_string(channel(colour.green)) + "," +
                                std::to_string(channel(colour.blue)) + "); }";
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
        gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_set_data_full(G_OBJECT(display), window_class, provider, &g_object_unref);
    }
    g_signal_connect_data(widget, "realize", G_CALLBACK(&set_x11_background), gdk_rgba_copy(&colour),
                          &free_colour, G_CONNECT_AFTER);
}

} // namespace fw::backend
