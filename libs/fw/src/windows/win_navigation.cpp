// Top-level navigations on WebView2, whose NavigationStarting concerns the top document alone (frames have
// FrameNavigationStarting, win_page_rules.cpp): the hook, new windows, downloads and failed loads.
#include "win_internal.hpp"

#include <algorithm>
#include <url/url.hpp>

namespace fw::backend {

namespace {

bool is_hook_scheme(native_window const& win, url::url const& target) {
    return std::ranges::find(win.options.hook_schemes, target.scheme()) != win.options.hook_schemes.end();
}

// The failures of a top-level load that the failed-load page stands for: no address, a refused, reset or
// timed-out connection, a bad answer, a TLS failure. Not a cancel, nor an aborted connection, which is also
// what a navigation that became a download reports before DownloadStarting.
bool shows_failed_load_page(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

result<> watch_navigations(native_window& win) {
    ICoreWebView2* view = win.view.get();
    HWND const hwnd = win.hwnd;

    // Asked again for every redirect; the view waits. The channel is never a document: the page stays, and
    // the hook never hears of it. NavigationStarting concerns the top document alone and comes before any
    // request, so a hook-scheme target is judged here, at its decision, and ends here whatever the verdict:
    // no system handler starts and nothing of it is shown.
    auto starting = [hwnd](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        native_window* w = live_window(hwnd);
        co_string uri;
        if (!w || FAILED(args->get_Uri(uri.put())) || !uri.text)
            return S_OK;
        auto const target = url::parse(to_utf8(uri.text));
        if (target && is_internal_address(*target)) {
            args->put_Cancel(TRUE);
        } else if (target && is_hook_scheme(*w, *target)) {
            // Its answer does not matter: a hook-scheme navigation never leaves the page.
            if (w->hook.judges(hook_navigation::signal::decision, target->href()))
                navigation_allowed(w->options, *target);
            args->put_Cancel(TRUE);
        } else if (target && !navigation_allowed(w->options, *target)) {
            // A hook that throws cancels the navigation too.
            args->put_Cancel(TRUE);
        } else {
            // A navigation that goes on replaces the hook-scheme one, which reports nothing more.
            w->hook.clear();
        }
        return S_OK;
    };
    result<> added = subscribe(view, &ICoreWebView2::add_NavigationStarting, "add_NavigationStarting",
                               IID_ICoreWebView2NavigationStartingEventHandler, std::move(starting));
    if (!added)
        return added;

    // Handled without a new web view: nothing opens; window.open hands the page a stand-in window object
    // that loads nothing (not null, as on WebKitGTK).
    auto new_window = [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        args->put_Handled(TRUE);
        return S_OK;
    };
    added = subscribe(view, &ICoreWebView2::add_NewWindowRequested, "add_NewWindowRequested",
                      IID_ICoreWebView2NewWindowRequestedEventHandler, std::move(new_window));
    if (!added)
        return added;

    // A failed top-level load shows what the core says (the window's failed-load page) in place of the
    // engine's error page; a cancel (the hook's, or a newer navigation's) shows nothing.
    auto completed = [hwnd](ICoreWebView2* sender,
                            ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        native_window* w = live_window(hwnd);
        BOOL succeeded = TRUE;
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        co_string source;
        if (!w || FAILED(args->get_IsSuccess(&succeeded)) || succeeded ||
            FAILED(args->get_WebErrorStatus(&status)) || !shows_failed_load_page(status) ||
            FAILED(sender->get_Source(source.put())) || !source.text)
            return S_OK;
        std::string const page = core::failed_load_address(*w->rt, *w, to_utf8(source.text));
        if (!page.empty())
            sender->Navigate(to_utf16(page).c_str());
        return S_OK;
    };
    added = subscribe(view, &ICoreWebView2::add_NavigationCompleted, "add_NavigationCompleted",
                      IID_ICoreWebView2NavigationCompletedEventHandler, std::move(completed));
    if (!added)
        return added;

    // No response is written to disk without the player: every download is cancelled before it has a
    // destination, and its address goes to the core, which hands a web address to the download hook.
    auto view4 = win.view.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!view4)
        return fail(
            "the WebView2 runtime is too old: it has no ICoreWebView2_4 (downloads cannot be refused)");
    auto download = [hwnd](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
        args->put_Cancel(TRUE);
        args->put_Handled(TRUE);
        native_window* w = live_window(hwnd);
        com_ptr<ICoreWebView2DownloadOperation> operation;
        co_string uri;
        if (!w || FAILED(args->get_DownloadOperation(operation.put())) || !operation ||
            FAILED(operation->get_Uri(uri.put())) || !uri.text)
            return S_OK;
        if (auto const address = url::parse(to_utf8(uri.text)))
            core::hand_over_download(w->options, *address);
        return S_OK;
    };
    return subscribe(view4.get(), &ICoreWebView2_4::add_DownloadStarting, "add_DownloadStarting",
                     IID_ICoreWebView2DownloadStartingEventHandler, std::move(download));
}

} // namespace fw::backend
