// What WebView2 lets a page do that the framework's rules do not: show the page-call channel as a document,
// take a frame to a hook scheme, take the window fullscreen, and start the system's handler of a scheme.
#include "win_internal.hpp"

#include <algorithm>
#include <url/url.hpp>

namespace fw::backend {

namespace {

bool is_hook_scheme(native_window const& win, url::url const& target) {
    return std::ranges::find(win.options.hook_schemes, target.scheme()) != win.options.hook_schemes.end();
}

// A frame's navigation to a hook scheme ends in the frame, as a failed load would: the navigation hook hears
// only of the top document's. So does a frame's navigation to the channel.
result<> cancel_frame_navigations(native_window& win) {
    HWND const hwnd = win.hwnd;
    auto starting = [hwnd](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        native_window const* w = live_window(hwnd);
        co_string uri;
        if (!w || FAILED(args->get_Uri(uri.put())) || !uri.text)
            return S_OK;
        auto const target = url::parse(to_utf8(uri.text));
        if (target && (is_hook_scheme(*w, *target) || is_internal_address(*target)))
            args->put_Cancel(TRUE);
        return S_OK;
    };
    return subscribe(win.view.get(), &ICoreWebView2::add_FrameNavigationStarting,
                     "add_FrameNavigationStarting", IID_ICoreWebView2NavigationStartingEventHandler,
                     std::move(starting));
}

// Fullscreen is the window's, so only a top document that the access rules give operations in it takes it,
// whichever of its frames asked; the window's full-screen state (the core's) says what its leaving gives
// back. For any other document, the document leaves fullscreen at once, and the window stays as it is.
result<> decide_fullscreen(native_window& win) {
    HWND const hwnd = win.hwnd;
    auto changed = [hwnd](ICoreWebView2* sender, IUnknown*) -> HRESULT {
        native_window* w = live_window(hwnd);
        BOOL wanted = FALSE;
        if (!w || FAILED(sender->get_ContainsFullScreenElement(&wanted)))
            return S_OK;
        co_string source;
        bool const granted = wanted && SUCCEEDED(sender->get_Source(source.put())) && source.text &&
                             core::gives_operations(*w->rt, *w, to_utf8(source.text));
        if (granted)
            apply_full_screen(*w, w->screen.page_entered());
        else if (wanted)
            sender->ExecuteScript(L"document.fullscreenElement && document.exitFullscreen()", nullptr);
        else
            apply_full_screen(*w, w->screen.page_left());
        return S_OK;
    };
    return subscribe(win.view.get(), &ICoreWebView2::add_ContainsFullScreenElementChanged,
                     "add_ContainsFullScreenElementChanged",
                     IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, std::move(changed));
}

// The engine offers, in a dialog of its own, to start the system's handler of a scheme it cannot show
// (mailto:, tel:, an installed program's), for a frame's navigation as for the top document's, and past the
// opener's address filter. The navigation hook has already heard of the top document's and left it to the
// web view, which opens nothing outside for it, as the GTK backend's does: what is to open outside goes by
// an open-outside request. So every launch is cancelled, and no dialog shows.
result<> refuse_external_launches(native_window& win) {
    auto view18 = win.view.query<ICoreWebView2_18>(IID_ICoreWebView2_18);
    if (!view18)
        return fail("the WebView2 runtime is too old: it has no ICoreWebView2_18 (frames could start "
                    "programs)");
    auto launching = [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) -> HRESULT {
        args->put_Cancel(TRUE);
        return S_OK;
    };
    return subscribe(view18.get(), &ICoreWebView2_18::add_LaunchingExternalUriScheme,
                     "add_LaunchingExternalUriScheme",
                     IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler, std::move(launching));
}

} // namespace

bool is_internal_address(url::url const& target) {
    return target.origin() == channel_origin;
}

result<> keep_page_rules(native_window& win) {
    if (auto frames = cancel_frame_navigations(win); !frames)
        return frames;
    if (auto launches = refuse_external_launches(win); !launches)
        return launches;
    if (auto dialogs = decide_script_dialogs(win); !dialogs)
        return dialogs;
    return decide_fullscreen(win);
}

} // namespace fw::backend
