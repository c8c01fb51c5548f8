// A window's state between runs on Win32: where windows may go on each monitor, a window's start as the core
// planned it (its place, maximised, its web view's zoom) and its state as the player leaves it.
#include "win_internal.hpp"

#include <cmath>
#include <shellscalingapi.h>
#include <vector>

namespace fw::backend {

namespace {

constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;

UINT dpi_of_monitor(HMONITOR monitor) {
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
    UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0)
        return USER_DEFAULT_SCREEN_DPI;
    return dpi_x;
}

// What the frame of a window of the backend's style adds to its client area at `dpi`.
extent frame_at(UINT dpi) {
    RECT rect{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&rect, window_style, FALSE, 0, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

BOOL CALLBACK add_room(HMONITOR monitor, HDC, LPRECT, LPARAM data) noexcept {
    try {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info))
            return TRUE;
        UINT const dpi = dpi_of_monitor(monitor);
        RECT const& work = info.rcWork;
        screen_room const room{.position = {work.left, work.top},
                               .size = {work.right - work.left, work.bottom - work.top},
                               .scale_factor = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI,
                               .frame = frame_at(dpi)};
        auto& rooms = *reinterpret_cast<std::vector<screen_room>*>(data);
        // The primary monitor's room first: the system puts a new window there.
        if (info.dwFlags & MONITORINFOF_PRIMARY)
            rooms.insert(rooms.begin(), room);
        else
            rooms.push_back(room);
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::vector<screen_room> screen_rooms() {
    std::vector<screen_room> rooms;
    EnumDisplayMonitors(nullptr, nullptr, &add_room, reinterpret_cast<LPARAM>(&rooms));
    return rooms;
}

int place_as_planned(native_window& window) {
    window_options const& s = window.options;
    if (s.start_position) {
        // The core planned the place on the monitor the window goes to; the size follows at that DPI.
        SetWindowPos(window.hwnd, nullptr, s.start_position->x, s.start_position->y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return s.start_maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
}

void zoom_as_planned(native_window& window) {
    if (window.controller && window.options.start_zoom != 1)
        window.controller->put_ZoomFactor(window.options.start_zoom);
}

void note_state_on_close(native_window& window) {
    if (!window.options.remember_state)
        return;
    HWND const hwnd = window.hwnd;
    // Full screen, the window's place and frame are those it had before.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (window.before_full_screen)
        placement = window.before_full_screen->placement;
    else if (!GetWindowPlacement(hwnd, &placement))
        return;
    // The normal place is in work-area coordinates of its monitor; the core reads screen coordinates.
    RECT normal = placement.rcNormalPosition;
    HMONITOR const monitor = MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        OffsetRect(&normal, info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top);
    UINT const dpi = dpi_of_monitor(monitor);
    double const scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    extent const frame = frame_at(dpi);
    double zoom = 1;
    if (window.controller && FAILED(window.controller->get_ZoomFactor(&zoom)))
        zoom = 1;
    // A minimised window that was maximised before comes back maximised.
    bool const maximized =
        placement.showCmd == SW_SHOWMAXIMIZED ||
        (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0) ||
        (!window.before_full_screen && IsZoomed(hwnd));
    window_state const state{.width = std::round((normal.right - normal.left - frame.width) / scale),
                             .height = std::round((normal.bottom - normal.top - frame.height) / scale),
                             .maximized = maximized,
                             .zoom = zoom,
                             .position = point{normal.left, normal.top}};
    core::window_closing(*window.rt, window, state);
}

} // namespace fw::backend
