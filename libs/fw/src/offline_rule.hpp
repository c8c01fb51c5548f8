#pragma once

// When a window gives a top-level navigation up to the network, and when it tries again by itself. A
// navigation that has neither committed nor failed after `patience` (the start page's own 10 s) is taken as
// lost: the window shows its offline notice (the failed-load page), which keeps the address for Retry. When
// connectivity comes back while the notice shows, the window loads that address again by itself, once, as
// browsers' offline pages do. The backends only report what their engine and network monitor say.
#include <chrono>
#include <optional>
#include <string>

namespace fw {

class offline_rule {
public:
    using clock = std::chrono::steady_clock;
    static constexpr clock::duration patience = std::chrono::seconds(10);

    // A top-level navigation to `address` has started at `now`; it replaces any that was pending.
    void navigation_started(std::string address, clock::time_point now);
    // The pending navigation was redirected to `address`; its time runs on from its start.
    void navigation_redirected(std::string address);
    // A document committed; `notice` tells whether it is the window's offline notice.
    void committed(bool notice);
    // The pending top-level navigation failed (or was cancelled, by the hook, a newer navigation or the
    // engine). The engines report only the current navigation's end: WebKitGTK ends an older load before a
    // newer one starts, and the WebView2 backend matches the navigation's id.
    void failed();

    // Asked when the window's timer, set `patience` after the latest start, has fired: the address that
    // Retry should load when the pending navigation has waited too long and the notice should show now.
    std::optional<std::string> overdue(clock::time_point now);
    // The window is about to show its notice for `address` (a failed load, or an overdue one): that address
    // is kept for the retry. Empty: a notice with nothing to retry (a web process that keeps ending).
    void notice_for(std::string address);

    // What the window does when connectivity changes.
    struct reaction {
        // The address to load now: the notice's, when connectivity is back while the notice shows, the first
        // time since that notice was decided.
        std::optional<std::string> retry;
        // The page's own requests in flight end now (they fail), as browsers fail them on a network change:
        // a request on a connection that the change left dead would otherwise wait for TCP's retransmission,
        // tens of seconds after the network is back. Only for a page that shows, with no top-level load
        // pending (that one has its patience) and no notice.
        bool fail_page_requests = false;
        bool operator==(reaction const&) const = default;
    };
    // The network monitor reports a change of connectivity.
    reaction connectivity_changed(bool available);

private:
    struct navigation {
        std::string address;
        clock::time_point since;
    };
    std::optional<navigation> m_pending;
    std::string m_retry;    // the address of the notice that shows, or is about to
    bool m_showing = false; // the notice is the committed document
    bool m_retried = false; // that notice has retried by itself already
};

} // namespace fw
