// The framework's operations on GTK 4.8 and WebKitGTK 6.0. Sizes and positions are physical pixels.
//
// GTK 4 has no window-position interface: on X11 the position comes from the X server (the window's XID,
// translated to root coordinates, and the window manager's _NET_FRAME_EXTENTS); on other window systems the
// position operations and the cursor position answer an error, because no client can learn them there.
#include "../calls.hpp"
#include "../paths.hpp"
#include "gtk_internal.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/x11/gdkx.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace fw::backend {

namespace {

using json = nlohmann::json;

struct point {
    int x = 0;
    int y = 0;
};

// The window an operation is about: the one named by the argument `label`, else the caller's own.
result<GtkWindow*> target_window(caller const& who, json const& args) {
    auto const label = args.find("label");
    std::string const name =
        label != args.end() && label->is_string() ? label->get<std::string>() : who.window;
    if (GtkWindow* window = find_window(name))
        return window;
    return fail("no window with the label '" + name + "'");
}

WebKitWebView* view_of(GtkWindow* window) {
    GtkWidget* child = gtk_window_get_child(window);
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

int scale_of(GtkWindow* window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

json size_json(int width, int height) {
    return {{"width", width}, {"height", height}};
}

json point_json(point p) {
    return {{"x", p.x}, {"y", p.y}};
}

// Where the web view's top-left corner lies within the window's surface, in logical pixels.
point view_offset(GtkWindow* window) {
    WebKitWebView* view = view_of(window);
    double sx = 0;
    double sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    graphene_point_t const origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t at = origin;
    if (view && !gtk_widget_compute_point(GTK_WIDGET(view), GTK_WIDGET(window), &origin, &at))
        at = origin;
    return {static_cast<int>(sx + static_cast<double>(at.x)),
            static_cast<int>(sy + static_cast<double>(at.y))};
}

Display* x_display(GdkDisplay* display) {
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The X window and display of a realized window on X11.
std::optional<std::pair<Display*, ::Window>> x_window(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return std::nullopt;
    Display* display = x_display(gdk_surface_get_display(surface));
    if (!display)
        return std::nullopt;
    return std::pair{display, gdk_x11_surface_get_xid(surface)};
}

result<json> no_position(std::string_view name) {
    return fail(std::string(name) + " is not available: this window system does not tell applications where "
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

bool has_net_wm_state(Display* display, ::Window xid, char const* state) {
    Atom const wanted = XInternAtom(display, state, True);
    if (wanted == None)
        return false;
    auto const states = read_property(display, xid, "_NET_WM_STATE", XA_ATOM, 64);
    return std::ranges::find(states, wanted) != states.end();
}

result<json> window_position(GtkWindow* window, bool outer, std::string_view name) {
    auto const x = x_window(window);
    if (!x)
        return no_position(name);
    int root_x = 0;
    int root_y = 0;
    ::Window child = 0;
    auto const [display, xid] = *x;
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &root_x, &root_y, &child);
    int const scale = scale_of(window);
    if (outer) {
        auto const extents = frame_extents(display, xid);
        return point_json({root_x - static_cast<int>(extents[0]), root_y - static_cast<int>(extents[2])});
    }
    point const offset = view_offset(window);
    return point_json({root_x + offset.x * scale, root_y + offset.y * scale});
}

json inner_size(GtkWindow* window) {
    int const scale = scale_of(window);
    GtkWidget* view = GTK_WIDGET(view_of(window));
    GtkWidget* inner = view ? view : GTK_WIDGET(window);
    return size_json(gtk_widget_get_width(inner) * scale, gtk_widget_get_height(inner) * scale);
}

json outer_size(GtkWindow* window) {
    int const scale = scale_of(window);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    int width = surface ? gdk_surface_get_width(surface) * scale : 0;
    int height = surface ? gdk_surface_get_height(surface) * scale : 0;
    if (auto const x = x_window(window)) {
        auto const extents = frame_extents(x->first, x->second);
        width += static_cast<int>(extents[0] + extents[1]);
        height += static_cast<int>(extents[2] + extents[3]);
    }
    return size_json(width, height);
}

json monitor_json(GdkMonitor* monitor) {
    if (!monitor)
        return nullptr;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int const scale = gdk_monitor_get_scale_factor(monitor);
    char const* connector = gdk_monitor_get_connector(monitor);
    return {{"name", connector ? json(connector) : json(nullptr)},
            {"position", point_json({area.x * scale, area.y * scale})},
            {"size", size_json(area.width * scale, area.height * scale)},
            {"scale_factor", scale}};
}

std::vector<GdkMonitor*> monitors(GdkDisplay* display) {
    std::vector<GdkMonitor*> all;
    GListModel* list = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* monitor = GDK_MONITOR(g_list_model_get_item(list, i));
        all.push_back(monitor);
        g_object_unref(monitor); // the list keeps it
    }
    return all;
}

bool toplevel_state(GtkWindow* window, GdkToplevelState state) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & state) != 0;
}

result<json> window_operation(caller const& who, std::string_view name, json const& args) {
    if (name == "window:list") {
        json labels = json::array();
        auto* application = GTK_APPLICATION(g_application_get_default());
        for (GList* w = application ? gtk_application_get_windows(application) : nullptr; w; w = w->next)
            if (auto const label = page_label(w->data); !label.empty())
                labels.push_back(label);
        return labels;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (name == "window:primary_monitor")
        return GDK_IS_X11_DISPLAY(display) ? monitor_json(gdk_x11_display_get_primary_monitor(display))
                                           : json(nullptr);
    if (name == "window:available_monitors") {
        json all = json::array();
        for (GdkMonitor* monitor : monitors(display))
            all.push_back(monitor_json(monitor));
        return all;
    }
    if (name == "window:monitor_from_point") {
        double const x = args.at("x").get<double>();
        double const y = args.at("y").get<double>();
        for (GdkMonitor* monitor : monitors(display)) {
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            double const scale = gdk_monitor_get_scale_factor(monitor);
            if (x >= area.x * scale && x < (area.x + area.width) * scale && y >= area.y * scale &&
                y < (area.y + area.height) * scale)
                return monitor_json(monitor);
        }
        return json(nullptr);
    }
    if (name == "window:cursor_position") {
        Display* x = x_display(display);
        if (!x)
            return no_position(name);
        ::Window root = 0;
        ::Window child = 0;
        int root_x = 0;
        int root_y = 0;
        int win_x = 0;
        int win_y = 0;
        unsigned int mask = 0;
        XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
        return point_json({root_x, root_y});
    }
    if (name == "window:activity_name")
        return fail("window:activity_name is only available on Android");
    if (name == "window:scene_identifier")
        return fail("window:scene_identifier is only available on iOS");

    auto const found = target_window(who, args);
    if (!found)
        return std::unexpected(found.error());
    GtkWindow* window = *found;
    if (name == "window:title") {
        char const* title = gtk_window_get_title(window);
        return std::string(title ? title : "");
    }
    if (name == "window:theme") {
        gboolean dark = FALSE;
        g_autofree char* theme = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name",
                     &theme, nullptr);
        bool const is_dark = dark || (theme && std::string_view(theme).ends_with("-dark"));
        return std::string(is_dark ? "dark" : "light");
    }
    if (name == "window:scale_factor")
        return scale_of(window);
    if (name == "window:inner_position" || name == "window:outer_position")
        return window_position(window, name == "window:outer_position", name);
    if (name == "window:inner_size")
        return inner_size(window);
    if (name == "window:outer_size")
        return outer_size(window);
    if (name == "window:current_monitor") {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        return surface ? monitor_json(gdk_display_get_monitor_at_surface(display, surface)) : json(nullptr);
    }
    if (name == "window:is_fullscreen")
        return bool(gtk_window_is_fullscreen(window));
    if (name == "window:is_minimized")
        return toplevel_state(window, GDK_TOPLEVEL_STATE_MINIMIZED);
    if (name == "window:is_maximized")
        return bool(gtk_window_is_maximized(window));
    if (name == "window:is_focused")
        return bool(gtk_window_is_active(window));
    if (name == "window:is_decorated")
        return bool(gtk_window_get_decorated(window));
    // GTK ties maximizing to resizing; it has no separate switch for either button.
    if (name == "window:is_resizable" || name == "window:is_maximizable")
        return bool(gtk_window_get_resizable(window));
    if (name == "window:is_minimizable")
        return true;
    if (name == "window:is_closable")
        return bool(gtk_window_get_deletable(window));
    if (name == "window:is_visible")
        return bool(gtk_widget_get_visible(GTK_WIDGET(window)));
    if (name == "window:is_enabled")
        return bool(gtk_widget_get_sensitive(GTK_WIDGET(window)));
    if (name == "window:is_always_on_top") {
        // GTK 4 keeps no such state; the window manager's does.
        auto const x = x_window(window);
        return x ? has_net_wm_state(x->first, x->second, "_NET_WM_STATE_ABOVE") : false;
    }
    if (name == "window:toggle_maximize") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return json(nullptr);
    }
    return fail(std::string(name) + " is not available on this platform yet");
}

void forget_inspector(WebKitWebInspector* inspector, gpointer) noexcept {
    g_object_set_data(G_OBJECT(inspector), "fw-shown", nullptr);
}

result<json> webview_operation(caller const& who, std::string_view name, json const& args) {
    if (name == "webview:list") {
        json views = json::array();
        auto* application = GTK_APPLICATION(g_application_get_default());
        for (GList* w = application ? gtk_application_get_windows(application) : nullptr; w; w = w->next)
            if (auto const label = page_label(w->data); !label.empty() && view_of(GTK_WINDOW(w->data)))
                views.push_back({{"label", label}, {"window", label}});
        return views;
    }
    auto const found = target_window(who, args);
    if (!found)
        return std::unexpected(found.error());
    GtkWindow* window = *found;
    WebKitWebView* view = view_of(window);
    if (!view)
        return fail("the window '" + who.window + "' holds no web view");
    if (name == "webview:position") {
        point const offset = view_offset(window);
        int const scale = scale_of(window);
        return point_json({offset.x * scale, offset.y * scale});
    }
    if (name == "webview:size")
        return inner_size(window);
    if (name == "webview:toggle_devtools") {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
        if (g_object_get_data(G_OBJECT(inspector), "fw-shown")) {
            webkit_web_inspector_close(inspector);
            g_object_set_data(G_OBJECT(inspector), "fw-shown", nullptr);
        } else {
            webkit_web_inspector_show(inspector);
            g_object_set_data(G_OBJECT(inspector), "fw-shown", GINT_TO_POINTER(1));
            g_signal_handlers_disconnect_by_func(inspector, reinterpret_cast<gpointer>(&forget_inspector),
                                                 nullptr);
            g_signal_connect(inspector, "closed", G_CALLBACK(&forget_inspector), nullptr);
        }
        return json(nullptr);
    }
    return fail(std::string(name) + " is not available on this platform yet");
}

result<json> special_directory(std::string_view kind, std::string const& identifier) {
    auto const app_folder = [&](char const* parent) {
        return (std::filesystem::path(parent) / identifier).string();
    };
    struct special {
        std::string_view kind;
        GUserDirectory directory;
    };
    static constexpr special specials[] = {
        {"desktop", G_USER_DIRECTORY_DESKTOP},    {"document", G_USER_DIRECTORY_DOCUMENTS},
        {"download", G_USER_DIRECTORY_DOWNLOAD},  {"audio", G_USER_DIRECTORY_MUSIC},
        {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS},
    };
    if (kind == "home")
        return std::string(g_get_home_dir());
    if (kind == "temp")
        return std::string(g_get_tmp_dir());
    if (kind == "cache")
        return std::string(g_get_user_cache_dir());
    if (kind == "config")
        return std::string(g_get_user_config_dir());
    if (kind == "data" || kind == "local_data")
        return std::string(g_get_user_data_dir());
    if (kind == "runtime")
        return std::string(g_get_user_runtime_dir());
    if (kind == "app_cache")
        return app_folder(g_get_user_cache_dir());
    if (kind == "app_config")
        return app_folder(g_get_user_config_dir());
    if (kind == "app_data" || kind == "app_local_data")
        return app_folder(g_get_user_data_dir());
    if (kind == "app_log")
        return (std::filesystem::path(g_get_user_data_dir()) / identifier / "logs").string();
    for (auto const& s : specials) {
        if (s.kind != kind)
            continue;
        if (char const* path = g_get_user_special_dir(s.directory))
            return std::string(path);
        return fail("the user has no " + std::string(kind) + " directory");
    }
    return fail("unknown directory '" + std::string(kind) + "'");
}

result<json> path_operation(runtime& rt, std::string_view name, json const& args) {
    if (name == "path:resolve_directory") {
        auto dir = special_directory(args.at("directory").get<std::string>(), rt.description.identifier);
        if (!dir)
            return dir;
        // A path below the directory may be asked for in the same call.
        auto const below = args.find("path");
        if (below != args.end() && below->is_string() && !below->get_ref<std::string const&>().empty()) {
            std::string const parts[] = {dir->get<std::string>(), below->get<std::string>()};
            return paths::join(parts);
        }
        return dir;
    }
    if (name == "path:resolve") {
        auto const parts = args.at("paths").get<std::vector<std::string>>();
        return paths::resolve(parts, std::filesystem::current_path().string());
    }
    if (name == "path:join")
        return paths::join(args.at("paths").get<std::vector<std::string>>());
    std::string const path = args.at("path").get<std::string>();
    if (name == "path:normalize")
        return paths::normalize(path);
    if (name == "path:dirname")
        return paths::dirname(path);
    if (name == "path:basename") {
        auto const ext = args.find("ext");
        return paths::basename(path, ext != args.end() && ext->is_string() ? ext->get<std::string>() : "");
    }
    if (name == "path:extname")
        return paths::extname(path);
    if (name == "path:is_absolute")
        return paths::is_absolute(path);
    return fail(std::string(name) + " is not available on this platform yet");
}

result<held_image> from_pixbuf(GdkPixbuf* loaded, GError* err, std::string_view what) {
    if (!loaded) {
        std::string message =
            "cannot read the image " + std::string(what) + ": " + (err ? err->message : "?");
        if (err)
            g_error_free(err);
        return fail(message);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    held_image image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    auto const stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    guchar const* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.rgba.reserve(std::size_t{image.width} * image.height * 4);
    for (std::size_t row = 0; row < image.height; ++row)
        image.rgba.insert(image.rgba.end(), pixels + row * stride, pixels + row * stride + image.width * 4);
    g_object_unref(pixbuf);
    return image;
}

result<json> image_operation(runtime& rt, caller const& who, std::string_view name, json const& args) {
    result<held_image> image = fail("");
    if (name == "image:from_bytes") {
        auto const bytes = args.at("bytes").get<std::vector<std::uint8_t>>();
        GInputStream* stream =
            g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
        GError* err = nullptr;
        GdkPixbuf* loaded = gdk_pixbuf_new_from_stream(stream, nullptr, &err);
        g_object_unref(stream);
        image = from_pixbuf(loaded, err, "bytes");
    } else if (name == "image:from_path") {
        // The operation is granted to remote pages too, but a file path names the user's files: only the
        // built-in pages, which the program carries, may have them read.
        if (!who.local)
            return fail("image:from_path: remote pages may not read local files");
        std::string const path = args.at("path").get<std::string>();
        GError* err = nullptr;
        GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), &err);
        image = from_pixbuf(loaded, err, "'" + path + "'");
    } else {
        return fail(std::string(name) + " is not available on this platform yet");
    }
    if (!image)
        return std::unexpected(image.error());
    return hold_image(rt, who.webview, std::move(*image));
}

json bundle_type() {
    // Only the package kinds that announce themselves to the programs they run can be told apart.
    if (std::getenv("APPIMAGE"))
        return "appimage";
    if (std::getenv("FLATPAK_ID"))
        return "flatpak";
    if (std::getenv("SNAP"))
        return "snap";
    return nullptr;
}

} // namespace

result<nlohmann::json> invoke_operation(runtime& rt, caller const& who, std::string_view name,
                                        nlohmann::json const& args) {
    if (name == "app:bundle_type")
        return bundle_type();
    if (name == "app:supports_multiple_windows")
        return true;
    if (name.starts_with("window:"))
        return window_operation(who, name, args);
    if (name.starts_with("webview:"))
        return webview_operation(who, name, args);
    if (name.starts_with("path:"))
        return path_operation(rt, name, args);
    if (name.starts_with("image:"))
        return image_operation(rt, who, name, args);
    return fail(std::string(name) + " is not available on this platform yet");
}

} // namespace fw::backend
