// Top-level navigations on WebKitGTK 2.50, whose decide-policy does not say which frame navigates
// (libs/fw/NAVIGATION.md). Four signals that concern the top document only feed the window's hook.
#include "gtk_internal.hpp"

#include <url/url.hpp>

namespace fw::backend {

namespace {

// The top document tells us: a script in an isolated world, in the top frame only, posts the destination of
// each Navigation API `navigate` event, which reaches us before the matching decision. Page scripts cannot
// reach that world's message handler, and a forged message could only make the hook judge a navigation,
// never skip one.
constexpr char const* navigation_world = "fw-navigation";
constexpr char const* navigation_handler = "fwTopNavigation";
constexpr char const* navigation_observer = R"js(
if (window.navigation) navigation.addEventListener('navigate', (event) => {
  try { window.webkit.messageHandlers.fwTopNavigation.postMessage(event.destination.url); } catch (e) {}
});)js";
// Asks the hook about a top-level target; true when the navigation may go on.
bool judge(native_window& win, url::url const& target) {
    win.navigation.judged(target.href());
    return !win.options.on_navigation || win.options.on_navigation(target);
}

void note_announcement(WebKitUserContentManager*, JSCValue* value, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        if (!jsc_value_is_string(value))
            return;
        g_autofree char* destination = jsc_value_to_string(value);
        if (auto const target = url::parse(destination))
            win.navigation.announce(std::string(target->href()));
    } catch (...) {
    }
}

gboolean decide_navigation(native_window& win, WebKitNavigationPolicyDecision* decision) {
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
        top_level = win.navigation.take_announced(target->href());
    }
    if (!top_level || judge(win, *target))
        return FALSE;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

// Every top-level document passes here before it commits: a navigation that no announcement or redirect
// check recognised (one started by another origin's frame, say) is judged now, after its request went out.
// The load signals and the response's main-frame flag concern the top document only.
gboolean decide_response(native_window& win, WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision))
        return FALSE;
    char const* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
    auto const target = url::parse(uri ? uri : "");
    if (!target || win.navigation.was_judged(target->href()) || judge(win, *target))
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
        auto& win = *static_cast<native_window*>(data);
        auto const target = url::parse(failing_uri ? failing_uri : "");
        if (!target || win.navigation.was_judged(target->href()))
            return FALSE;
        return judge(win, *target) ? FALSE : TRUE;
    } catch (...) {
        return FALSE;
    }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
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

} // namespace

void track_navigations(native_window& window, WebKitUserContentManager* scripts, std::string const& start) {
    WebKitUserScript* observer = webkit_user_script_new_for_world(
        navigation_observer, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, navigation_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, observer);
    webkit_user_script_unref(observer);
    webkit_user_content_manager_register_script_message_handler(scripts, navigation_handler,
                                                                navigation_world);
    g_signal_connect(scripts, (std::string("script-message-received::") + navigation_handler).c_str(),
                     G_CALLBACK(&note_announcement), &window);

    // The first load is the framework's own and announces itself.
    if (auto const first = url::parse(start))
        window.navigation.announce(std::string(first->href()));
    g_signal_connect(window.view, "decide-policy", G_CALLBACK(&decide_policy), &window);
    g_signal_connect(window.view, "load-failed", G_CALLBACK(&judge_failed_load), &window);
}

} // namespace fw::backend
