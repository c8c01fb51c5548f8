// The Linux backend: GTK 4 windows holding WebKitGTK 6.0 web views.
#include "../runtime.hpp"
#include "gtk_internal.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <url/url.hpp>
#include <webkit/webkit.h>

namespace fw::backend {

// The built-in content is served on app://localhost/.
constexpr char const* content_scheme = builtin_content_scheme.data();
constexpr std::string_view content_host = "localhost";

struct state {
    runtime* rt = nullptr;
    GtkApplication* application = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitNetworkSession* session = nullptr;
    GdkTexture* icon = nullptr;
    std::function<result<>()> const* ready = nullptr;
    std::optional<error> failure;
};

namespace {

template <class T> struct g_object_deleter {
    void operator()(T* object) const noexcept { g_object_unref(object); }
};
template <class T> using g_ptr = std::unique_ptr<T, g_object_deleter<T>>;

std::string user_folder(char const* parent, std::string const& identifier) {
    std::unique_ptr<char, decltype(&g_free)> path(g_build_filename(parent, identifier.c_str(), nullptr),
                                                  &g_free);
    return path.get();
}

void serve_content(WebKitURISchemeRequest* request, gpointer data) noexcept {
    try {
        auto const& st = *static_cast<state const*>(data);
        auto const target = url::parse(webkit_uri_scheme_request_get_uri(request));
        if (!target || target->host() != content_host) {
            g_autoptr(GError) err =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such built-in host");
            webkit_uri_scheme_request_finish_error(request, err);
            return;
        }
        served_content const& content = st.rt->content.serve(target->pathname());
        // The body lives as long as the runtime, which outlives every web view.
        g_ptr<GInputStream> stream(g_memory_input_stream_new_from_data(
            content.body.data(), static_cast<gssize>(content.body.size()), nullptr));
        g_ptr<WebKitURISchemeResponse> response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(content.body.size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(content.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), content.mime_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    } catch (...) {
        g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "built-in content failed");
        webkit_uri_scheme_request_finish_error(request, err);
    }
}

// WebKitGTK 2.50's decide-policy does not say which frame navigates. The top document tells us: a script in
// an isolated world, in the top frame only, posts the destination of each Navigation API `navigate` event,
// which reaches us before the matching decision. Page scripts cannot reach that world's message handler, and
// a forged message could only make the hook judge a navigation, never skip one.
constexpr char const* navigation_world = "fw-navigation";
constexpr char const* navigation_handler = "fwTopNavigation";
constexpr char const* navigation_observer = R"js(
if (window.navigation) navigation.addEventListener('navigate', (event) => {
  try { window.webkit.messageHandlers.fwTopNavigation.postMessage(event.destination.url); } catch (e) {}
});)js";
// Destinations that were never followed by a decision (same-document changes) are dropped from the front.
constexpr std::size_t max_pending_navigations = 32;

std::string without_fragment(std::string_view href) {
    return std::string(href.substr(0, href.find('#')));
}

// Per-window data, freed with the window.
struct window_state {
    window_options options;
    WebKitWebView* view = nullptr;
    std::deque<std::string> pending_top_level; // announced top-level destinations, oldest first
    std::string last_judged;                   // the last top-level target the hook saw, without fragment

    bool take_pending(std::string_view href) {
        auto const found = std::ranges::find(pending_top_level, href);
        if (found == pending_top_level.end())
            return false;
        pending_top_level.erase(pending_top_level.begin(), found + 1);
        return true;
    }

    // Asks the hook about a top-level target; true when the navigation may go on.
    bool judge(url::url const& target) {
        last_judged = without_fragment(target.href());
        return !options.on_navigation || options.on_navigation(target);
    }
};

void note_top_level_navigation(WebKitUserContentManager*, JSCValue* value, gpointer data) noexcept {
    try {
        auto& win = *static_cast<window_state*>(data);
        if (!jsc_value_is_string(value))
            return;
        g_autofree char* destination = jsc_value_to_string(value);
        if (auto const target = url::parse(destination)) {
            win.pending_top_level.emplace_back(target->href());
            if (win.pending_top_level.size() > max_pending_navigations)
                win.pending_top_level.pop_front();
        }
    } catch (...) {
    }
}

gboolean decide_navigation(window_state& win, WebKitNavigationPolicyDecision* decision) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto const target = url::parse(uri ? uri : "");
    // A target that does not parse as an absolute URL is left to the web view.
    if (!target)
        return FALSE;
    bool top_level = false;
    if (webkit_navigation_action_is_redirect(action)) {
        // On a redirect of the top document the view already shows the new address; a frame's does not.
        char const* shown = webkit_web_view_get_uri(win.view);
        top_level = shown && std::string_view(shown) == uri;
    } else {
        top_level = win.take_pending(target->href());
    }
    if (!top_level || win.judge(*target))
        return FALSE;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

// Every top-level document passes here before it commits: a navigation that no announcement or redirect
// check recognised (one started by another origin's frame, say) is judged now, after its request went out.
// The load signals and the response's main-frame flag concern the top document only.
gboolean decide_response(window_state& win, WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision))
        return FALSE;
    char const* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
    auto const target = url::parse(uri ? uri : "");
    if (!target || without_fragment(target->href()) == win.last_judged || win.judge(*target))
        return FALSE;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

// A top-level load that fails before it had a response (a scheme the web view cannot load, such as the
// open-outside scheme, which announces no navigation) is judged here; a cancel keeps the current page and
// shows no error page.
gboolean judge_failed_load(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*,
                           gpointer data) noexcept {
    try {
        auto& win = *static_cast<window_state*>(data);
        auto const target = url::parse(failing_uri ? failing_uri : "");
        if (!target || without_fragment(target->href()) == win.last_judged)
            return FALSE;
        return win.judge(*target) ? FALSE : TRUE;
    } catch (...) {
        return FALSE;
    }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) noexcept {
    try {
        auto& win = *static_cast<window_state*>(data);
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            return decide_navigation(win, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // The framework opens no window that the program did not build.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return decide_response(win, WEBKIT_RESPONSE_POLICY_DECISION(decision));
        default:
            return FALSE;
        }
    } catch (...) {
        // A failing hook decides nothing; the web view's default applies.
        return FALSE;
    }
}

// window.open never reaches decide-policy; refusing here makes it return null.
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept {
    return nullptr;
}

void set_window_icon(GtkWidget* widget, gpointer data) noexcept {
    auto const& st = *static_cast<state const*>(data);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (!st.icon || !GDK_IS_TOPLEVEL(surface))
        return;
    GList icons{st.icon, nullptr, nullptr};
    gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), &icons);
}

void activate(GApplication* application, gpointer data) noexcept {
    auto& st = *static_cast<state*>(data);
    try {
        if (auto ready = (*st.ready)(); !ready) {
            st.failure = ready.error();
            g_application_quit(application);
        }
    } catch (std::exception const& e) {
        st.failure = error(e.what());
        g_application_quit(application);
    } catch (...) {
        st.failure = error("unknown failure during setup");
        g_application_quit(application);
    }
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

std::string start_address(std::string const& app_path) {
    std::string root = std::string(content_scheme) + "://" + std::string(content_host) + "/";
    if (app_path.empty() || app_path == "index.html" || app_path == "/index.html")
        return root;
    auto const base = url::parse(root);
    auto const resolved = url::parse(app_path, &*base);
    return resolved ? std::string(resolved->href()) : root;
}

} // namespace

result<> run(runtime& rt, std::function<result<>()> const& ready) {
    if (!gtk_init_check())
        return fail("failed to initialise GTK: cannot open a display");
    if (!g_application_id_is_valid(rt.description.identifier.c_str()))
        return fail("invalid application identifier '" + rt.description.identifier + "'");

    state st;
    st.rt = &rt;
    st.ready = &ready;
    rt.platform = &st;

    std::string const data_dir = user_folder(g_get_user_data_dir(), rt.description.identifier);
    std::string const cache_dir = user_folder(g_get_user_cache_dir(), rt.description.identifier);
    g_ptr<WebKitNetworkSession> session(webkit_network_session_new(data_dir.c_str(), cache_dir.c_str()));
    std::string const cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    st.session = session.get();

    g_ptr<WebKitWebContext> context(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(context.get(), content_scheme, &serve_content, &st, nullptr);
    // Secure, so that https pages may load it; deliberately not local, which https pages could not reach.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context.get()), content_scheme);
    register_page_channel(rt, context.get());
    st.context = context.get();

    auto const& icon = rt.description.default_window_icon;
    g_autoptr(GBytes) pixels = g_bytes_new_static(icon.pixels.data(), icon.pixels.size());
    g_ptr<GdkTexture> texture(gdk_memory_texture_new(static_cast<int>(icon.width),
                                                     static_cast<int>(icon.height), GDK_MEMORY_R8G8B8A8,
                                                     pixels, std::size_t{icon.width} * 4));
    st.icon = texture.get();

    // Not unique: a second copy of the program opens a window of its own.
    g_ptr<GtkApplication> application(
        gtk_application_new(rt.description.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    st.application = application.get();
    g_signal_connect(application.get(), "activate", G_CALLBACK(&activate), &st);
    int const status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);
    rt.platform = nullptr;

    if (st.failure)
        return std::unexpected(*st.failure);
    if (status != 0)
        return fail("the GTK application ended with status " + std::to_string(status));
    return {};
}

result<> create_window(runtime& rt, window_options options) {
    state& st = *rt.platform;
    auto win = std::make_unique<window_state>();
    win->options = std::move(options);
    window_options const& s = win->options;

    g_ptr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
    for (auto const& source : s.initialization_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts.get(), script);
        webkit_user_script_unref(script);
    }

    WebKitUserScript* observer = webkit_user_script_new_for_world(
        navigation_observer, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, navigation_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts.get(), observer);
    webkit_user_script_unref(observer);
    webkit_user_content_manager_register_script_message_handler(scripts.get(), navigation_handler,
                                                                navigation_world);

    g_ptr<WebKitSettings> settings(webkit_settings_new());
    enable_feature(settings.get(), "NavigationAPI");

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", st.context,
                                              "network-session", st.session, "user-content-manager",
                                              scripts.get(), "settings", settings.get(), nullptr));
    if (!view)
        return fail("failed to create the web view of window '" + s.label + "'");

    GtkWidget* window = gtk_window_new();
    gtk_window_set_application(GTK_WINDOW(window), st.application);
    gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
    // GTK sizes are logical pixels; the window system applies the scale factor.
    if (s.inner_size)
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(s.inner_size->width)),
                                    static_cast<int>(std::lround(s.inner_size->height)));
    // The child's size request becomes the window's minimum size hint.
    if (s.min_inner_size)
        gtk_widget_set_size_request(view, static_cast<int>(std::lround(s.min_inner_size->width)),
                                    static_cast<int>(std::lround(s.min_inner_size->height)));
    gtk_window_set_child(GTK_WINDOW(window), view);

    g_signal_connect(window, "realize", G_CALLBACK(&set_window_icon), &st);
    g_signal_connect(view, "create", G_CALLBACK(&refuse_new_window), nullptr);
    win->view = WEBKIT_WEB_VIEW(view);
    std::string const start = start_address(s.app_path);
    // The first load is the framework's own and announces itself.
    if (auto const first = url::parse(start))
        win->pending_top_level.emplace_back(first->href());
    window_state* raw = win.release();
    g_signal_connect(view, "decide-policy", G_CALLBACK(&decide_policy), raw);
    g_signal_connect(view, "load-failed", G_CALLBACK(&judge_failed_load), raw);
    g_signal_connect(scripts.get(), (std::string("script-message-received::") + navigation_handler).c_str(),
                     G_CALLBACK(&note_top_level_navigation), raw);
    g_object_set_data_full(G_OBJECT(window), "fw-window-state", raw,
                           [](gpointer p) { delete static_cast<window_state*>(p); });

    attach_page_channel(rt, GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), scripts.get(), s.label);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
    gtk_window_present(GTK_WINDOW(window));
    return {};
}

} // namespace fw::backend
