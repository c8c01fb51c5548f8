// The network comes and goes: a top-level load that waits too long shows the window's offline notice, and
// the notice tries again by itself when GIO's network monitor reports connectivity back (offline_rule.hpp in
// the core decides; this file reports the engine's load events and the monitor's changes).
#include "gtk_internal.hpp"

#include <gio/gio.h>
#include <utility>

namespace fw::backend {

namespace {

runtime* monitored = nullptr;
WebKitNetworkSession* session = nullptr;
// What the monitor said last: it reports every change of a route, and its first reports come when it has read
// the system's routes after the start.
bool last_available = false;

void stop_timer(native_window& win) noexcept {
    if (win.offline_timer)
        g_source_remove(std::exchange(win.offline_timer, 0));
}

// Loads what the core answered, judged by the hook like every load of the framework's own.
void load_answer(native_window& win, std::string const& address) {
    if (!address.empty())
        load_start_page(win, address);
}

// The address that a pending load asks for. At its start the view still names the shown document's address
// for a navigation that the page began (a link), and has no main resource yet; once the request has gone out
// the main resource is the new one, with the address it was redirected to.
std::string requested_address(WebKitWebView* view) {
    WebKitWebResource* main = webkit_web_view_get_main_resource(view);
    char const* uri = main ? webkit_web_resource_get_uri(main) : nullptr;
    return uri ? uri : "";
}

gboolean load_overdue(gpointer data) noexcept {
    auto& win = *static_cast<native_window*>(data);
    win.offline_timer = 0; // this source ends here
    try {
        if (std::string const requested = requested_address(win.view); !requested.empty())
            core::top_load_changed(*win.rt, win, core::top_load::redirected, requested);
        load_answer(win, core::top_load_overdue(*win.rt, win));
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}

std::string view_address(WebKitWebView* view) {
    char const* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

void report_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            core::top_load_changed(*win.rt, win, core::top_load::started, view_address(view));
            stop_timer(win);
            win.offline_timer =
                g_timeout_add(static_cast<guint>(core::offline_patience.count()), &load_overdue, &win);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            core::top_load_changed(*win.rt, win, core::top_load::redirected, requested_address(view));
            break;
        case WEBKIT_LOAD_COMMITTED:
            stop_timer(win);
            core::top_load_changed(*win.rt, win, core::top_load::committed, view_address(view));
            break;
        case WEBKIT_LOAD_FINISHED:
            break;
        }
    } catch (...) {
    }
}

// Connected before the navigation handlers, some of which end the signal's emission.
gboolean report_failure(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*,
                        gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        core::top_load_changed(*win.rt, win, core::top_load::failed, failing_uri ? failing_uri : "");
    } catch (...) {
    }
    return FALSE;
}

void network_changed(GNetworkMonitor*, gboolean available, gpointer) noexcept {
    try {
        if (!monitored || (available != FALSE) == last_available)
            return;
        last_available = available != FALSE;
        // Connections that the change left dead go: libsoup would otherwise give new requests only once
        // its connections to the host (six) were through with TCP's retransmissions, tens of seconds after
        // the network came back. WebKitGTK 2.50 has no call for it; a change of the proxy settings drops the
        // session's connections, and the default ones are set again at once (measured: the retry after a
        // 60 s outage answered 64 ms after the return, 8.6-9.8 s or more without).
        if (available && session) {
            webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
            webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
        }
        for (native_window* win : core::open_windows(*monitored)) {
            auto const answer = core::connectivity_changed(*monitored, *win, available != FALSE);
            // Stopping the view's loads fails the page's fetches in flight (TypeError in the page), which
            // WebKit would otherwise leave on their dead connections: measured, a poll started after the
            // loopback went down finished 7.6 s after a 20 s outage, and at once with this.
            if (answer.fail_page_requests)
                webkit_web_view_stop_loading(win->view);
            load_answer(*win, answer.load);
        }
    } catch (...) {
    }
}

} // namespace

void watch_network(runtime& rt, WebKitNetworkSession* network_session) {
    monitored = &rt;
    session = network_session;
    last_available = g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
    // The default monitor lives for the process; GIO picks NetworkManager's, the portal's or netlink's.
    g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(&network_changed),
                     nullptr);
}

void unwatch_network() noexcept {
    g_signal_handlers_disconnect_by_func(g_network_monitor_get_default(),
                                         reinterpret_cast<gpointer>(&network_changed), nullptr);
    monitored = nullptr;
    session = nullptr;
}

void watch_top_loads(native_window& window) {
    g_signal_connect(window.view, "load-changed", G_CALLBACK(&report_load), &window);
    g_signal_connect(window.view, "load-failed", G_CALLBACK(&report_failure), &window);
}

void stop_watching_top_loads(native_window& window) noexcept {
    stop_timer(window);
}

} // namespace fw::backend
