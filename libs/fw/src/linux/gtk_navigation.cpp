// Top-level navigations on WebKitGTK 2.50, whose decide-policy does not say which frame navigates
// (libs/fw/NAVIGATION.md). Signals that concern the top document only feed the window's hook.
#include "gtk_internal.hpp"

#include <algorithm>
#include <url/url.hpp>
#include <utility>

namespace fw::backend {

namespace {

// The top document tells us: a script in an isolated world, in the top frame only, posts the destination of
// each Navigation API `navigate` event, which reaches us before the matching decision, and null when no
// announcement so far will get a decision (a same-document change, a navigation the page cancelled or a newer
// one aborted). Page scripts cannot reach that world's message handler, and a forged message could only make
// the hook judge a navigation, never skip one.
constexpr char const* navigation_world = "fw-navigation";
constexpr char const* navigation_handler = "fwTopNavigation";
constexpr char const* navigation_observer = R"js(
if (window.navigation) {
  const post = (value) => {
    try { window.webkit.messageHandlers.fwTopNavigation.postMessage(value); } catch (e) {}
  };
  navigation.addEventListener('navigate', (event) => post(event.destination.sameDocument ? null : event.destination.url));
  navigation.addEventListener('navigatesuccess', () => post(null));
  navigation.addEventListener('navigateerror', () => post(null));
})js";

// A top-level navigation that the engine lets go on stops every load of the current document, its frames'
// included: a frame the page added just before (in the same task, or while the decision was on its way) keeps
// its empty first document for good, although the document itself stays when the navigation ends at the
// hook. Run in the top document's world after the engine has stopped them, this asks again for each frame
// that still shows its first document while its element names a web address; a frame showing another
// origin's document, srcdoc content or any other scheme (a javascript: address would run again) is left
// alone. The engine may stop them after the failure has been reported (seen on a slow, sanitized build), so
// a second look follows a second later; a frame whose first request is still on its way by then is asked
// for again, which costs a request and loses nothing.
constexpr char const* frame_restarter = R"js(
const restart = () => {
  for (const frame of document.querySelectorAll('iframe[src], frame[src]')) {
    let shown = null;
    try { shown = frame.contentDocument && frame.contentDocument.URL; } catch (e) {}
    if (shown === 'about:blank' && !frame.hasAttribute('srcdoc') && /^https?:/.test(frame.src))
      frame.src = frame.src;
  }
};
restart();
setTimeout(restart, 1000);
)js";

// What the hook scheme's requests fail with; the top document's load-failed carries it.
constexpr char const* hook_scheme_message = "this scheme ends at the navigation hook";

// Web processes that the engine has started so far: a top-level navigation that leaves its site starts one
// inside webkit_policy_decision_use(), a frame's never does (NAVIGATION.md).
std::uint64_t web_processes_started = 0;

void count_web_process(WebKitWebContext*, gpointer) noexcept {
    ++web_processes_started;
}

bool is_hook_scheme(native_window const& win, url::url const& target) {
    return std::ranges::find(win.options.hook_schemes, target.scheme()) != win.options.hook_schemes.end();
}

// Asks the hook about a top-level target; true when the navigation may go on (a hook that throws cancels it).
bool ask_hook(native_window const& win, url::url const& target) {
    return navigation_allowed(win.options, target);
}

// Asks the hook about a top-level target that is no hook scheme's. Let through, it replaces the hook-scheme
// navigation under way; a cancelled one leaves that to go on, and to report its request and failure.
bool judge(native_window& win, url::url const& target) {
    bool const allowed = ask_hook(win, target);
    if (allowed)
        win.navigation.hook.clear();
    win.navigation.allowed.judged(target.href(), allowed);
    return allowed;
}

// Passes a signal of the top document's hook-scheme navigation to `target` on to the tracker, which says
// whether this signal is the one that judges it. Whatever the verdict, the scheme ends at the hook.
void judge_hook_target(native_window& win, hook_navigation::signal what, url::url const& target) {
    if (win.navigation.hook.judges(what, target.href()))
        ask_hook(win, target);
}

void note_announcement(WebKitUserContentManager*, JSCValue* value, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        if (!jsc_value_is_string(value)) {
            win.navigation.announcements.clear();
            return;
        }
        g_autofree char* destination = jsc_value_to_string(value);
        if (auto const target = url::parse(destination))
            win.navigation.announcements.add(std::string(target->href()));
    } catch (...) {
    }
}

// A reload, back or forward navigation of the top document, which the player's keys and buttons start with
// no announcement of the page's. WebKitGTK 2.50 gives a frame's the same type and no frame, but it has made
// the target entry the back-forward list's current item before it asks (a reload's is the current one), and
// the list holds top-level addresses only, as replaceState left them: the top document's targets that
// address, the one the view will load, a frame's its own.
bool targets_current_entry(native_window& win, url::url const& target) {
    WebKitBackForwardListItem* current =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(win.view));
    char const* uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
    auto const entry = url::parse(uri ? uri : "");
    return entry && entry->href() == target.href();
}

// Restarts the frames whose loads the top document's hook-scheme navigation stopped (frame_restarter), once
// that navigation has failed: the engine stops them some time after its decision (when the new web process
// takes the navigation over), and always before the request fails.
void restart_stopped_frames(native_window& win) {
    webkit_web_view_evaluate_javascript(win.view, frame_restarter, -1, navigation_world, nullptr, nullptr,
                                        nullptr, nullptr);
}

// Names of the framework's own schemes, which no top-level document may show: the page channel's.
bool is_internal_scheme(url::url const& target) {
    return target.scheme() == page_channel_scheme;
}

gboolean decide_navigation(native_window& win, WebKitNavigationPolicyDecision* decision) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto const target = url::parse(uri ? uri : "");
    // A target that does not parse as an absolute URL is left to the web view.
    if (!target)
        return FALSE;
    // The framework's own channel is no document: the current page stays, whoever asked, before the hook.
    if (is_internal_scheme(*target)) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    bool top_level = false;
    if (webkit_navigation_action_is_redirect(action)) {
        // On a redirect of the top document the view already shows the new address; a frame's does not.
        char const* shown = webkit_web_view_get_uri(win.view);
        top_level = shown && std::string_view(shown) == uri;
    } else if (auto const type = webkit_navigation_action_get_navigation_type(action);
               type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || type == WEBKIT_NAVIGATION_TYPE_RELOAD ||
               type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
        top_level = targets_current_entry(win, *target) || win.navigation.announcements.take(target->href());
    } else {
        top_level = win.navigation.announcements.take(target->href());
    }
    bool const hook_target = is_hook_scheme(win, *target);
    if (top_level && hook_target) {
        judge_hook_target(win, hook_navigation::signal::decision, *target);
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    if (top_level && !judge(win, *target)) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    if (!hook_target || top_level)
        return FALSE;
    // A hook-scheme target that no signal so far gave to the top document: a frame's, or the top document's,
    // which announces nothing. Letting it go on tells them apart at once in most cases: the top document's
    // navigation to another site starts a web process inside use(), a frame's never does. One that does not
    // (a top document with no site, a blob: page) is judged when its request comes, or when its load fails.
    std::uint64_t const started = web_processes_started;
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    if (web_processes_started != started)
        judge_hook_target(win, hook_navigation::signal::decision, *target);
    return TRUE;
}

// A response that the view would write to disk rather than show: an attachment, or a type it cannot show.
bool is_download(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision))
        return true;
    SoupMessageHeaders* headers =
        webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
    g_autofree char* disposition = nullptr;
    return headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr) &&
           g_ascii_strcasecmp(disposition, "attachment") == 0;
}

// Every top-level document passes here before it commits: a navigation that no announcement or redirect
// check recognised (one started by another origin's frame, say) is judged now, after its request went out.
// The load signals and the response's main-frame flag concern the top document only. No response becomes a
// download here: a frame's is dropped, the top document's goes to the download hook.
gboolean decide_response(native_window& win, WebKitResponsePolicyDecision* decision) {
    bool const download = is_download(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        if (!download)
            return FALSE;
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    char const* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
    auto const target = url::parse(uri ? uri : "");
    if (target && is_internal_scheme(*target)) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    bool const allowed = !target || win.navigation.allowed.covers(target->href()) || judge(win, *target);
    if (allowed && !download)
        return FALSE;
    if (allowed && target)
        core::hand_over_download(win.options, *target);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

// The engine's own ends of a load: a cancel (ours, or a newer navigation's), a response that became a
// download. Nothing is shown for them and nothing is judged again.
bool is_interruption(GError const* error) {
    return !error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD);
}

// The framework's own loads are judged before they start, however long the web process takes to start.
void load_own_page(native_window& win, std::string const& address) {
    auto const target = url::parse(address);
    if (target && judge(win, *target))
        webkit_web_view_load_uri(win.view, address.c_str());
}

// A top-level load that fails before it had a response is judged here if no earlier signal judged it: a
// hook scheme's target (whose request fails at once, and which announces no navigation), or a scheme the
// web view cannot show. A cancel keeps the current page and shows no error page; so does every hook-scheme
// target and every target the engine cannot show. Any other failure shows the window's failed-load page.
gboolean judge_failed_load(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                           gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        auto const target = url::parse(failing_uri ? failing_uri : "");
        // Only the top document's loads raise load-failed, so a hook-scheme target here is the top's
        // navigation, judged here unless an earlier signal of it was; the current page stays either way.
        if (target && is_hook_scheme(win, *target)) {
            judge_hook_target(win, hook_navigation::signal::failure, *target);
            restart_stopped_frames(win);
            return TRUE;
        }
        if (is_interruption(error))
            return FALSE;
        bool const allowed = !target || win.navigation.allowed.covers(target->href()) || judge(win, *target);
        win.navigation.allowed.clear();
        if (!allowed || error->domain == WEBKIT_POLICY_ERROR)
            return TRUE;
        std::string const page = core::failed_load_address(*win.rt, win, failing_uri ? failing_uri : "");
        if (page.empty())
            return FALSE;
        load_own_page(win, page);
        return TRUE;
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
            if (take_new_window_gesture(win, WEBKIT_NAVIGATION_POLICY_DECISION(decision)))
                return TRUE;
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

void fail_hook_scheme_request(WebKitURISchemeRequest* request, gpointer) noexcept {
    try {
        // The top document's request, when the view's main resource is the requested address (a frame's
        // request never is): judged now unless its decision was; its load-failed follows.
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        native_window* win = window_of_view(view);
        WebKitWebResource* main = view ? webkit_web_view_get_main_resource(view) : nullptr;
        char const* main_uri = main ? webkit_web_resource_get_uri(main) : nullptr;
        char const* uri = webkit_uri_scheme_request_get_uri(request);
        auto const target = url::parse(uri ? uri : "");
        auto const top = url::parse(main_uri ? main_uri : "");
        if (win && target && top && top->href() == target->href())
            judge_hook_target(*win, hook_navigation::signal::request, *target);
    } catch (...) {
    }
    g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, hook_scheme_message);
    webkit_uri_scheme_request_finish_error(request, err);
}

} // namespace

void register_hook_scheme(WebKitWebContext* context, std::string const& scheme) {
    // Registering a scheme twice is a programming error in WebKitGTK 2.50; each is registered once per run.
    auto* registered = static_cast<GHashTable*>(g_object_get_data(G_OBJECT(context), "fw-hook-schemes"));
    if (!registered) {
        registered = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
        g_object_set_data_full(G_OBJECT(context), "fw-hook-schemes", registered,
                               reinterpret_cast<GDestroyNotify>(&g_hash_table_unref));
    }
    if (g_hash_table_contains(registered, scheme.c_str()))
        return;
    g_hash_table_add(registered, g_strdup(scheme.c_str()));
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &fail_hook_scheme_request, nullptr,
                                           nullptr);
    // A frame's request then goes out, where mixed-content blocking would stop it unseen after its decision:
    // seen at the handler, it cannot be taken for a pending top-level one.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          scheme.c_str());
}

void count_web_processes(WebKitWebContext* context) {
    g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(&count_web_process), nullptr);
}

void track_navigations(native_window& window) {
    WebKitUserScript* observer = webkit_user_script_new_for_world(
        navigation_observer, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, navigation_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.scripts.get(), observer);
    webkit_user_script_unref(observer);
    webkit_user_content_manager_register_script_message_handler(window.scripts.get(), navigation_handler,
                                                                navigation_world);
    g_signal_connect(window.scripts.get(),
                     (std::string("script-message-received::") + navigation_handler).c_str(),
                     G_CALLBACK(&note_announcement), &window);

    g_signal_connect(window.view, "decide-policy", G_CALLBACK(&decide_policy), &window);
    g_signal_connect(window.view, "load-failed", G_CALLBACK(&judge_failed_load), &window);
}

void load_start_page(native_window& window, std::string const& start) {
    load_own_page(window, start);
}

void navigation_committed(native_window& window) noexcept {
    window.navigation.committed();
}

void stop_tracking(native_window& window) noexcept {
    if (window.scripts) {
        g_signal_handlers_disconnect_by_data(window.scripts.get(), &window);
        webkit_user_content_manager_unregister_script_message_handler(window.scripts.get(),
                                                                      navigation_handler, navigation_world);
    }
    if (window.view)
        g_signal_handlers_disconnect_by_data(window.view, &window);
}

} // namespace fw::backend
