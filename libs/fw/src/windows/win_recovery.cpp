// The player's way back on WebView2: what a window does when a process of its web view ends or stops
// answering, and a new web view, from a new environment, when the browser process has ended.
#include "win_platform.hpp"

#include <string>
#include <utility>

namespace fw::backend {

namespace {

// The top document's web process has ended, or has stopped answering: the window loads what the core says
// (its start page, or its failed-load page when the process keeps ending). The engine has put its own error
// page in the window meanwhile.
void load_after_process_end(native_window& win) {
    std::string const address = core::top_process_ended(*win.rt, win);
    if (address.empty() || !win.view)
        return;
    win.recovering = SUCCEEDED(win.view->Navigate(to_utf16(address).c_str()));
}

// The browser process has ended, and every web view of its environment is closed with it (WebView2 says the
// host must make them again): the window gets a new web view, from a new environment unless another window
// has already asked for one, and loads what the core says.
void replace_webview_after_browser_end(native_window& win) {
    std::string address = core::top_process_ended(*win.rt, win);
    if (address.empty())
        return;
    HWND const hwnd = win.hwnd;
    unsigned const generation = win.environment_generation;
    // The engine's objects are not let go inside their own event.
    post_to_ui([hwnd, generation, address = std::move(address)]() mutable {
        native_window* w = live_window(hwnd);
        if (!w || !current)
            return;
        if (w->controller)
            w->controller->Close();
        w->controller.reset();
        w->view.reset();
        w->recovering = false;
        if (!current->renewing && generation != current->generation) {
            if (auto made = create_webview(*w, std::move(address)); !made)
                stop_with(made.error());
            return;
        }
        current->awaiting_environment.emplace_back(hwnd, std::move(address));
        if (!current->renewing)
            renew_environment(*current);
    });
}

} // namespace

// What the window does when a process of its web view fails. A frame's own renderer ending leaves an error
// page in that frame and the top document goes on; the engine makes the GPU, utility and other processes
// again by itself.
result<> watch_process_failures(native_window& win) {
    HWND const hwnd = win.hwnd;
    unsigned const serial = win.webview_serial;
    auto failed = [hwnd, serial](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        native_window* w = live_window(hwnd);
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        // A report of a web view that the window has replaced changes nothing.
        if (!w || w->webview_serial != serial || FAILED(args->get_ProcessFailedKind(&kind)))
            return S_OK;
        switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // Raised again every few seconds while the process stays so: the window waits out the core's
            // grace, and the report after it loads the start page once.
            if (!w->recovering && w->hang.unresponsive() == hang_grace::verdict::give_up) {
                w->hang.answered();
                load_after_process_end(*w);
            }
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            load_after_process_end(*w);
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            replace_webview_after_browser_end(*w);
            break;
        default:
            break;
        }
        return S_OK;
    };
    return subscribe(win.view.get(), &ICoreWebView2::add_ProcessFailed, "add_ProcessFailed",
                     IID_ICoreWebView2ProcessFailedEventHandler, std::move(failed));
}

} // namespace fw::backend
