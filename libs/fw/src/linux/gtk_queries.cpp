// What the core asks of GTK 4.8 and WebKitGTK 6.0 about windows, the desktop, folders and images. Sizes and
// positions are physical pixels.
//
// GTK 4 has no window-position interface: on X11 the position comes from the X server (the window's XID,
// translated to root coordinates, and the window manager's _NET_FRAME_EXTENTS); on other window systems the
// position questions and the cursor position answer an error, because no client can learn them there.
#include "gtk_internal.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <array>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/x11/gdkx.h>

namespace fw::backend {

namespace {

int scale_of(native_window& window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
}

// Where the web view's top-left corner lies within the window's surface, in logical pixels.
point view_offset(native_window& window) {
    double sx = 0;
    double sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window.window), &sx, &sy);
    graphene_point_t const origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t at = origin;
    if (!gtk_widget_compute_point(GTK_WIDGET(window.view), GTK_WIDGET(window.window), &origin, &at))
        at = origin;
    return {static_cast<int>(sx + static_cast<double>(at.x)),
            static_cast<int>(sy + static_cast<double>(at.y))};
}

Display* x_display(GdkDisplay* display) {
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The X window and display of a realized window on X11.
std::optional<std::pair<Display*, ::Window>> x_window(native_window& window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.window));
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return std::nullopt;
    Display* display = x_display(gdk_surface_get_display(surface));
    if (!display)
        return std::nullopt;
    return std::pair{display, gdk_x11_surface_get_xid(surface)};
}

std::unexpected<error> no_position(std::string_view what) {
    return fail(std::string(what) + " is not available: this window system does not tell applications where "
                                    "their windows are (only X11 does)");
}

// The values of a format-32 property of the given type (format 32 properties come as longs), or none.
std::vector<unsigned long> read_property(Display* display, ::Window xid, char const* name, Atom type,
                                         long most) {
    std::vector<unsigned long> values;
    Atom const property = XInternAtom(display, name, True);
    if (property == None)
        return values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, xid, property, 0, most, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (actual == type && format == 32) {
            auto const* longs = reinterpret_cast<unsigned long const*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

// The window manager's frame around the window: left, right, top, bottom, or zeros without one.
std::array<long, 4> frame_extents(Display* display, ::Window xid) {
    std::array<long, 4> extents{0, 0, 0, 0};
    auto const values = read_property(display, xid, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    if (values.size() == 4)
        std::ranges::transform(values, extents.begin(), [](unsigned long v) { return static_cast<long>(v); });
    return extents;
}

// Where an X window's top-left corner lies on the root window.
point on_root(Display* display, ::Window xid) {
    point at;
    ::Window child = 0;
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &at.x, &at.y, &child);
    return at;
}

bool has_net_wm_state(Display* display, ::Window xid, char const* state) {
    Atom const wanted = XInternAtom(display, state, True);
    if (wanted == None)
        return false;
    auto const states = read_property(display, xid, "_NET_WM_STATE", XA_ATOM, 64);
    return std::ranges::find(states, wanted) != states.end();
}

monitor monitor_of(GdkMonitor* m) {
    GdkRectangle area;
    gdk_monitor_get_geometry(m, &area);
    int const scale = gdk_monitor_get_scale_factor(m);
    char const* connector = gdk_monitor_get_connector(m);
    return {.name = connector ? std::optional<std::string>(connector) : std::nullopt,
            .position = {area.x * scale, area.y * scale},
            .size = {area.width * scale, area.height * scale},
            .scale_factor = static_cast<double>(scale)};
}

bool toplevel_state(native_window& window, GdkToplevelState state) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.window));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & state) != 0;
}

void forget_inspector(WebKitWebInspector* inspector, gpointer) noexcept {
    g_object_set_data(G_OBJECT(inspector), "fw-shown", nullptr);
}

result<held_image> from_pixbuf(GdkPixbuf* loaded) {
    g_ptr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0));
    held_image image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
    auto const stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
    guchar const* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    image.rgba.reserve(std::size_t{image.width} * image.height * 4);
    for (std::size_t row = 0; row < image.height; ++row)
        image.rgba.insert(image.rgba.end(), pixels + row * stride, pixels + row * stride + image.width * 4);
    return image;
}

} // namespace

std::string title(native_window& window) {
    char const* text = gtk_window_get_title(window.window);
    return text ? text : "";
}

theme window_theme(native_window&) {
    gboolean dark = FALSE;
    g_autofree char* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name",
                 &name, nullptr);
    return dark || (name && std::string_view(name).ends_with("-dark")) ? theme::dark : theme::light;
}

double scale_factor(native_window& window) {
    return scale_of(window);
}

result<point> inner_position(native_window& window) {
    auto const x = x_window(window);
    if (!x)
        return no_position("window:inner_position");
    point const surface = on_root(x->first, x->second);
    point const offset = view_offset(window);
    int const scale = scale_of(window);
    return point{surface.x + offset.x * scale, surface.y + offset.y * scale};
}

result<point> outer_position(native_window& window) {
    auto const x = x_window(window);
    if (!x)
        return no_position("window:outer_position");
    point const surface = on_root(x->first, x->second);
    auto const extents = frame_extents(x->first, x->second);
    return point{surface.x - static_cast<int>(extents[0]), surface.y - static_cast<int>(extents[2])};
}

extent inner_size(native_window& window) {
    int const scale = scale_of(window);
    GtkWidget* view = GTK_WIDGET(window.view);
    return {gtk_widget_get_width(view) * scale, gtk_widget_get_height(view) * scale};
}

extent outer_size(native_window& window) {
    int const scale = scale_of(window);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.window));
    extent size{surface ? gdk_surface_get_width(surface) * scale : 0,
                surface ? gdk_surface_get_height(surface) * scale : 0};
    if (auto const x = x_window(window)) {
        auto const extents = frame_extents(x->first, x->second);
        size.width += static_cast<int>(extents[0] + extents[1]);
        size.height += static_cast<int>(extents[2] + extents[3]);
    }
    return size;
}

std::optional<monitor> current_monitor(native_window& window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.window));
    GdkMonitor* m =
        surface ? gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface) : nullptr;
    return m ? std::optional(monitor_of(m)) : std::nullopt;
}

bool has_flag(native_window& window, window_flag flag) {
    GtkWindow* w = window.window;
    switch (flag) {
    case window_flag::fullscreen:
        return gtk_window_is_fullscreen(w);
    case window_flag::minimized:
        return toplevel_state(window, GDK_TOPLEVEL_STATE_MINIMIZED);
    case window_flag::maximized:
        return gtk_window_is_maximized(w);
    case window_flag::focused:
        return gtk_window_is_active(w);
    case window_flag::decorated:
        return gtk_window_get_decorated(w);
    // GTK ties maximizing to resizing; it has no separate switch for either button.
    case window_flag::resizable:
    case window_flag::maximizable:
        return gtk_window_get_resizable(w);
    case window_flag::minimizable:
        return true;
    case window_flag::closable:
        return gtk_window_get_deletable(w);
    case window_flag::visible:
        return gtk_widget_get_visible(GTK_WIDGET(w));
    case window_flag::enabled:
        return gtk_widget_get_sensitive(GTK_WIDGET(w));
    case window_flag::always_on_top: {
        // GTK 4 keeps no such state; the window manager's does.
        auto const x = x_window(window);
        return x && has_net_wm_state(x->first, x->second, "_NET_WM_STATE_ABOVE");
    }
    }
    return false;
}

void toggle_maximize(native_window& window) {
    if (gtk_window_is_maximized(window.window))
        gtk_window_unmaximize(window.window);
    else
        gtk_window_maximize(window.window);
}

point webview_position(native_window& window) {
    point const offset = view_offset(window);
    int const scale = scale_of(window);
    return {offset.x * scale, offset.y * scale};
}

extent webview_size(native_window& window) {
    return inner_size(window);
}

void toggle_devtools(native_window& window) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(window.view), TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(window.view);
    if (g_object_get_data(G_OBJECT(inspector), "fw-shown")) {
        webkit_web_inspector_close(inspector);
        g_object_set_data(G_OBJECT(inspector), "fw-shown", nullptr);
        return;
    }
    webkit_web_inspector_show(inspector);
    g_object_set_data(G_OBJECT(inspector), "fw-shown", GINT_TO_POINTER(1));
    g_signal_handlers_disconnect_by_func(inspector, reinterpret_cast<gpointer>(&forget_inspector), nullptr);
    g_signal_connect(inspector, "closed", G_CALLBACK(&forget_inspector), nullptr);
}

std::vector<monitor> monitors() {
    std::vector<monitor> all;
    GListModel* list = gdk_display_get_monitors(gdk_display_get_default());
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        g_ptr<GdkMonitor> m(GDK_MONITOR(g_list_model_get_item(list, i)));
        all.push_back(monitor_of(m.get()));
    }
    return all;
}

std::optional<monitor> primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_primary_monitor(display) : nullptr;
    return m ? std::optional(monitor_of(m)) : std::nullopt;
}

result<point> cursor_position() {
    Display* x = x_display(gdk_display_get_default());
    if (!x)
        return no_position("window:cursor_position");
    ::Window root = 0;
    ::Window child = 0;
    point at;
    int win_x = 0;
    int win_y = 0;
    unsigned int mask = 0;
    XQueryPointer(x, DefaultRootWindow(x), &root, &child, &at.x, &at.y, &win_x, &win_y, &mask);
    return at;
}

result<std::string> folder(known_folder which) {
    struct special {
        known_folder which;
        GUserDirectory directory;
        std::string_view name;
    };
    static constexpr special specials[] = {
        {known_folder::desktop, G_USER_DIRECTORY_DESKTOP, "desktop"},
        {known_folder::document, G_USER_DIRECTORY_DOCUMENTS, "document"},
        {known_folder::download, G_USER_DIRECTORY_DOWNLOAD, "download"},
        {known_folder::audio, G_USER_DIRECTORY_MUSIC, "audio"},
        {known_folder::picture, G_USER_DIRECTORY_PICTURES, "picture"},
        {known_folder::public_share, G_USER_DIRECTORY_PUBLIC_SHARE, "public"},
        {known_folder::templates, G_USER_DIRECTORY_TEMPLATES, "template"},
        {known_folder::video, G_USER_DIRECTORY_VIDEOS, "video"},
    };
    switch (which) {
    case known_folder::home:
        return g_get_home_dir();
    case known_folder::temp:
        return g_get_tmp_dir();
    case known_folder::cache:
        return g_get_user_cache_dir();
    case known_folder::config:
        return g_get_user_config_dir();
    // The XDG layout has one data folder for both.
    case known_folder::data:
    case known_folder::local_data:
        return g_get_user_data_dir();
    case known_folder::runtime:
        return g_get_user_runtime_dir();
    default:
        break;
    }
    auto const s = std::ranges::find(specials, which, &special::which);
    if (char const* path = s != std::end(specials) ? g_get_user_special_dir(s->directory) : nullptr)
        return path;
    return fail("the user has no " + std::string(s != std::end(specials) ? s->name : "such") + " directory");
}

result<held_image> decode_image(std::span<std::uint8_t const> bytes, image_format format) {
    // A loader of the one type, so that no other installed image loader ever sees page data.
    g_ptr<GdkPixbufLoader> loader(
        gdk_pixbuf_loader_new_with_type(format == image_format::png ? "png" : "jpeg", nullptr));
    if (!loader)
        return fail("no image decoder for this format");
    GError* err = nullptr;
    bool const ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &err) &&
                    gdk_pixbuf_loader_close(loader.get(), &err);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!pixbuf) {
        std::string const message =
            std::string("cannot read the image: ") + (err ? err->message : "no picture in it");
        if (err)
            g_error_free(err);
        if (!ok)
            gdk_pixbuf_loader_close(loader.get(), nullptr);
        return fail(message);
    }
    return from_pixbuf(pixbuf);
}

} // namespace fw::backend
