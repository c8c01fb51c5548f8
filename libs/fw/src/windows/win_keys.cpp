// The window's own keys. WebView2 keeps its browser keys (reload, history, zoom, find); the window adds F11,
// which makes it full screen on the monitor it is on and back, and Escape, which leaves full screen. WebView2
// offers a key to the host before the page sees it, so a page cannot keep these two for itself; the menus'
// keys come first.
#include "win_internal.hpp"

namespace fw::backend {

namespace {

bool no_modifiers() {
    for (int const key : {VK_CONTROL, VK_SHIFT, VK_MENU, VK_LWIN, VK_RWIN})
        if (GetKeyState(key) < 0)
            return false;
    return true;
}

void set_full_screen(native_window& window, bool full) {
    HWND const hwnd = window.hwnd;
    if (full == window.before_full_screen.has_value())
        return;
    if (!full) {
        window_frame const before = *std::exchange(window.before_full_screen, std::nullopt);
        SetWindowLongPtrW(hwnd, GWL_STYLE, before.style);
        SetWindowPlacement(hwnd, &before.placement);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        return;
    }
    window_frame before;
    before.style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    before.placement.length = sizeof before.placement;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowPlacement(hwnd, &before.placement) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    window.before_full_screen = before;
    // No frame, over the whole monitor, task bar included; the web view follows in WM_SIZE.
    SetWindowLongPtrW(hwnd, GWL_STYLE, before.style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    RECT const& area = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

} // namespace

void apply_full_screen(native_window& window, full_screen::change const& change) {
    // WebView2 has no call that ends a document's full screen: the top document is asked to.
    if (change.leave_page && window.view)
        window.view->ExecuteScript(L"document.fullscreenElement && document.exitFullscreen()", nullptr);
    if (change.window)
        set_full_screen(window, *change.window);
}

bool is_window_key(native_window const& window, UINT key) {
    if (!no_modifiers())
        return false;
    return key == VK_F11 || (key == VK_ESCAPE && (window.screen.window_full() || window.screen.page_full()));
}

void press_window_key(native_window& window, UINT key) {
    if (key == VK_F11)
        apply_full_screen(window, window.screen.pressed(full_screen::key::f11));
    else if (key == VK_ESCAPE)
        apply_full_screen(window, window.screen.pressed(full_screen::key::escape));
}

result<> watch_window_keys(native_window& window) {
    HWND const hwnd = window.hwnd;
    auto pressed = [hwnd](ICoreWebView2Controller*,
                          ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
        auto* win = reinterpret_cast<native_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT key = 0;
        BOOL handled = FALSE;
        COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
        // A key that a menu has taken (its handler was added first) is the menu's.
        if (!win || FAILED(args->get_KeyEventKind(&kind)) || kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
            FAILED(args->get_VirtualKey(&key)) || FAILED(args->get_Handled(&handled)) || handled ||
            FAILED(args->get_PhysicalKeyStatus(&status)) || !is_window_key(*win, key))
            return S_OK;
        args->put_Handled(TRUE);
        // A key held down repeats: it acts once.
        if (!status.WasKeyDown)
            press_window_key(*win, key);
        return S_OK;
    };
    return subscribe(window.controller.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
                     "add_AcceleratorKeyPressed", IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                     std::move(pressed));
}

} // namespace fw::backend
