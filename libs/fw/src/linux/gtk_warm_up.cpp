// Starting a site's web process while the start page loads (WebKitGTK 2.50). A move from the built-in origin
// to another site is a cross-site navigation, for which WebKit launches a web process at the decision and the
// window waits for it. A web view that is never shown loads an empty document whose base address is on the
// site: WebKit launches a process for the site, and when the view goes away it keeps the idle process in its
// per-site cache, where the window's navigation to that site takes it.
#include "gtk_internal.hpp"

#include <string>
#include <url/url.hpp>

namespace fw::backend {

namespace {

void drop_warm_up_view_once_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    if (event == WEBKIT_LOAD_FINISHED)
        drop_warm_up_view(*static_cast<native_window*>(data));
}

} // namespace

void warm_up_site(native_window& window, WebKitWebContext* context, WebKitNetworkSession* session) {
    auto const site = url::parse(window.options.warm_up_site);
    if (!site)
        return;
    std::string const host(site->host());
    webkit_network_session_prefetch_dns(session, host.c_str());
    // No script runs in it, and it is in no window: no page call, navigation or access rule concerns it.
    g_ptr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), FALSE);
    apply_rendering(settings.get());
    auto* view = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session",
                                       session, "settings", settings.get(), nullptr)));
    window.warm_up_view.reset(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(&drop_warm_up_view_once_loaded), &window);
    std::string const base(site->href());
    webkit_web_view_load_html(view, "", base.c_str());
}

void drop_warm_up_view(native_window& window) noexcept {
    if (!window.warm_up_view)
        return;
    // The signal's emission holds the view until it returns, so this may run inside its handler.
    g_signal_handlers_disconnect_by_data(window.warm_up_view.get(), &window);
    window.warm_up_view.reset();
}

} // namespace fw::backend
