// The Linux backend: GTK 4 windows holding WebKitGTK 6.0 web views.
#include "gtk_instance.hpp"
#include "gtk_internal.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <string>
#include <utility>
#include <vector>

namespace fw::backend {

// Custom schemes are served with their own origin, and a secure one: the built-in content is
// app://localhost/.
constexpr char const* content_scheme = "app";

std::string_view builtin_origin() noexcept {
    return "app://localhost";
}

namespace {

// The platform objects that every window shares; they live for the whole run.
struct platform {
    runtime* rt = nullptr;
    GtkApplication* application = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitNetworkSession* session = nullptr;
    GdkTexture* icon = nullptr;
    std::vector<g_ptr<GdkTexture>> icons; // the window icon at every size the program has it
    std::function<result<>()> const* ready = nullptr;
    bool activated = false;
    std::optional<error> failure;
};
platform* current = nullptr;

void forget_on_commit(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        if (event != WEBKIT_LOAD_COMMITTED)
            return;
        char const* uri = webkit_web_view_get_uri(view);
        std::string const leaving = std::exchange(win.committed_address, uri ? uri : "");
        win.dialogs.document_committed();
        // The setting keeps other pages from asking at all where the engine honours it between documents;
        // enter-fullscreen still checks each request.
        webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(view),
                                              core::gives_operations(*win.rt, win, win.committed_address));
        navigation_committed(win);
        // A popup of the old document's menus closes with it; its bar goes with the core's refresh.
        close_popup(win);
        document_committed(win, leaving);
    } catch (...) {
    }
}

void close_window(gpointer data) noexcept {
    std::unique_ptr<native_window> win(static_cast<native_window*>(data));
    try {
        // The web view and its scripts may outlive the window (WebKit keeps references while work is in
        // flight): nothing of theirs may reach the freed window, and no page call may name it.
        stop_tracking(*win);
        stop_page_cache(*win);
        stop_watching_top_loads(*win);
        end_web_process(*win);
        drop_warm_up_view(*win);
        g_object_set_data(G_OBJECT(win->view), window_key, nullptr);
        core::window_closed(*win->rt, *win);
    } catch (...) {
    }
}

void set_window_icon(GtkWidget* widget, gpointer) noexcept {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (!current || !current->icon || !GDK_IS_TOPLEVEL(surface))
        return;
    // Every size, so that the window system need not scale one (soft in task switchers); the one raw icon
    // where the program has no files.
    GList* icons = nullptr;
    for (auto const& texture : current->icons)
        icons = g_list_append(icons, texture.get());
    GList one{current->icon, nullptr, nullptr};
    gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), icons ? icons : &one);
    g_list_free(icons);
}

void activate(GApplication* application, gpointer data) noexcept {
    auto& p = *static_cast<platform*>(data);
    try {
        // A later activation is a second start that handed over to this copy.
        if (std::exchange(p.activated, true)) {
            present_running_window(GTK_APPLICATION(application));
            return;
        }
        if (auto ready = (*p.ready)(); !ready) {
            p.failure = ready.error();
            g_application_quit(application);
        }
    } catch (std::exception const& e) {
        p.failure = error(e.what());
        g_application_quit(application);
    } catch (...) {
        p.failure = error("unknown failure during setup");
        g_application_quit(application);
    }
}

// Makes `path` and everything below it the user's alone: folders 0700, files without group and other bits.
// Symbolic links are not followed.
void keep_private(std::string const& path, bool folder) {
    GStatBuf info;
    if (g_lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
        return;
    g_chmod(path.c_str(), folder ? 0700 : static_cast<int>(info.st_mode & 0700));
    if (!folder)
        return;
    GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
    if (!dir)
        return;
    while (char const* name = g_dir_read_name(dir)) {
        std::string const child = path + "/" + name;
        keep_private(child, g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) &&
                                !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK));
    }
    g_dir_close(dir);
}

// The player's data (cookies, storage, cache) is readable by the player alone: the folders are made 0700
// before the engine writes into them, and an older run's folders and files are tightened. A folder that is
// already 0700 lets no one else reach what lies below it, so it is not walked again: on a player's usual
// start the cache holds thousands of files.
result<> make_private_folder(std::string const& path) {
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
        return fail("failed to create the folder '" + path + "': " + g_strerror(errno));
    GStatBuf info;
    if (g_lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0700)
        return {};
    keep_private(path, true);
    return {};
}

void enable_feature(WebKitSettings* settings, std::string_view identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (identifier == webkit_feature_get_identifier(feature))
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

void add_document_start_script(WebKitUserContentManager* scripts, char const* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
}

} // namespace

g_ptr<GdkTexture> texture_of(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba) {
    g_autoptr(GBytes) pixels = g_bytes_new(rgba.data(), rgba.size());
    return g_ptr<GdkTexture>(gdk_memory_texture_new(static_cast<int>(width), static_cast<int>(height),
                                                    GDK_MEMORY_R8G8B8A8, pixels, std::size_t{width} * 4));
}

native_window* window_of_view(WebKitWebView* view) noexcept {
    return view ? static_cast<native_window*>(g_object_get_data(G_OBJECT(view), window_key)) : nullptr;
}

result<> run(runtime& rt, std::function<result<>()> const& ready) {
    std::string const& identifier = core::identifier(rt);
    if (!g_application_id_is_valid(identifier.c_str()))
        return fail("invalid application identifier '" + identifier + "'");
    // The identifier names the program everywhere the desktop matches windows to their desktop file and
    // icon: the X11 class comes from the program name, which must be set before the display is opened.
    g_set_prgname(identifier.c_str());
    if (!gtk_init_check())
        return fail("failed to initialise GTK: cannot open a display");

    platform p;
    p.rt = &rt;
    p.ready = &ready;

    auto const data_dir = core::application_folder(rt, known_folder::data);
    auto const cache_dir = core::application_folder(rt, known_folder::cache);
    if (!data_dir || !cache_dir)
        return fail("no per-user folder for the web view's data");

    // One copy per data folder: a second start hands over to the running copy and ends, having touched
    // nothing.
    g_ptr<GtkApplication> application = register_single_copy(identifier);
    if (!application)
        return {};
    for (auto const* folder : {&*data_dir, &*cache_dir})
        if (auto made = make_private_folder(*folder); !made)
            return made;
    data_folder_lock lock;
    if (lock.take(*data_dir) == data_folder_lock::state::taken_by_another) {
        g_printerr("%s is already running on the data folder %s; this copy ends.\n",
                   core::package_name(rt).c_str(), data_dir->c_str());
        return {};
    }
    choose_rendering_before_windows();
    g_ptr<WebKitNetworkSession> session(webkit_network_session_new(data_dir->c_str(), cache_dir->c_str()));
    std::string const cookies = *data_dir + "/cookies.sqlite";
    // SQLite gives its journals the database file's mode: made 0600 before the engine opens it (an empty
    // file is an empty database), the cookies stay the player's alone.
    if (int const fd = g_open(cookies.c_str(), O_WRONLY | O_CREAT, 0600); fd >= 0)
        g_close(fd, nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    p.session = session.get();
    refuse_downloads(session.get());

    g_ptr<WebKitWebContext> context(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(context.get(), content_scheme, &serve_content, &rt, nullptr);
    // Secure, so that https pages may load it; deliberately not local, which https pages could not reach.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context.get()), content_scheme);
    register_page_channel(rt, context.get());
    count_web_processes(context.get());
    p.context = context.get();

    auto const& icon = core::default_window_icon(rt);
    g_ptr<GdkTexture> texture = texture_of(icon.width, icon.height, icon.pixels);
    p.icon = texture.get();
    for (auto const& file : core::window_icon_files(rt)) {
        g_autoptr(GBytes) bytes = g_bytes_new_static(file.data(), file.size());
        if (GdkTexture* decoded = gdk_texture_new_from_bytes(bytes, nullptr))
            p.icons.emplace_back(decoded);
    }
    // Where icons go by name, the installed theme icon of that name; every window also gets the pixels.
    gtk_window_set_default_icon_name(identifier.c_str());

    p.application = application.get();
    current = &p;
    g_signal_connect(application.get(), "activate", G_CALLBACK(&activate), &p);
    int status = 0;
    watch_network(rt, session.get());
    {
        signal_watch const signals(application.get());
        status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);
    }
    unwatch_network();
    current = nullptr;

    if (p.failure)
        return std::unexpected(*p.failure);
    if (status != 0)
        return fail("the GTK application ended with status " + std::to_string(status));
    return {};
}

result<native_window*> create_window(runtime& rt, window_options options, std::string const& start,
                                     std::vector<std::string> const& document_start_scripts) {
    if (!current)
        return fail("windows can only be built while the application runs");
    auto win = std::make_unique<native_window>();
    win->rt = &rt;
    win->options = std::move(options);
    window_options const& s = win->options;

    win->scripts.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* scripts = win->scripts.get();
    for (auto const& source : document_start_scripts)
        add_document_start_script(scripts, source.c_str());
    for (auto const& scheme : s.hook_schemes)
        register_hook_scheme(current->context, scheme);

    g_ptr<WebKitSettings> settings(webkit_settings_new());
    enable_feature(settings.get(), "NavigationAPI");
    // Back and forward keep the document, and the core what it held (gtk_page_cache.cpp).
    keep_page_cache(*win, settings.get());
    apply_rendering(settings.get());

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", current->context,
                                              "network-session", current->session, "user-content-manager",
                                              scripts, "settings", settings.get(), nullptr));
    if (!view)
        return fail("failed to create the web view of window '" + s.label + "'");

    GtkWidget* window = gtk_window_new();
    gtk_window_set_application(GTK_WINDOW(window), current->application);
    gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
    // GTK sizes are logical pixels; the window system applies the scale factor.
    if (s.inner_size)
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(s.inner_size->width)),
                                    static_cast<int>(std::lround(s.inner_size->height)));
    // The child's size request becomes the window's minimum size hint.
    if (s.min_inner_size)
        gtk_widget_set_size_request(view, static_cast<int>(std::lround(s.min_inner_size->width)),
                                    static_cast<int>(std::lround(s.min_inner_size->height)));
    // A box, so that a menu bar can stand above the web view.
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(view, TRUE);
    gtk_widget_set_vexpand(view, TRUE);
    gtk_box_append(GTK_BOX(content), view);
    gtk_window_set_child(GTK_WINDOW(window), content);
    win->content = content;
    win->window = GTK_WINDOW(window);
    win->view = WEBKIT_WEB_VIEW(view);
    win->view_ref.reset(WEBKIT_WEB_VIEW(g_object_ref(view)));

    attach_menus(*win);
    g_signal_connect(window, "realize", G_CALLBACK(&set_window_icon), nullptr);
    watch_top_loads(*win);
    track_navigations(*win);
    watch_web_process(*win);
    attach_player_keys(*win);
    paint_like_the_web_view(*win);
    native_window* raw = win.release();
    g_signal_connect(view, "load-changed", G_CALLBACK(&forget_on_commit), raw);
    keep_page_rules(*raw);
    g_object_set_data(G_OBJECT(view), window_key, raw);
    g_object_set_data_full(G_OBJECT(window), window_key, raw, &close_window);

    warm_up_site(*raw, current->context, current->session);
    start_as_planned(*raw);
    load_start_page(*raw, start);
    gtk_window_present(GTK_WINDOW(window));
    return raw;
}

void run_in_page(native_window& window, std::string const& script) {
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace fw::backend
