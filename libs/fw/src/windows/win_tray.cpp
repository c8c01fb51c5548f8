// Tray icons on Win32: Shell_NotifyIconW icons in the taskbar's notification area, whose mouse messages
// reach a message-only window of the backend's own. A tray icon's menu is a popup menu shown at the cursor.
// Windows shows no title beside a tray icon, and its tooltip holds at most 127 characters.
#include "win_internal.hpp"

#include <map>
#include <shellapi.h>
#include <windowsx.h>

namespace fw::backend {

namespace {

constexpr UINT tray_message = WM_APP + 2;
constexpr wchar_t const* tray_class = L"FwTrayMessages";

} // namespace

struct native_tray {
    runtime* rt = nullptr;
    UINT id = 0;
    tray_icon shown;
    HICON icon = nullptr;
};

namespace {

std::map<UINT, native_tray*> trays;
HWND messages = nullptr;

HICON icon_of(std::optional<held_image> const& image) {
    return image ? make_icon(rgba_image{image->width, image->height, image->rgba}) : nullptr;
}

NOTIFYICONDATAW data_of(native_tray const& tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = messages;
    data.uID = tray.id;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE;
    data.uCallbackMessage = tray_message;
    data.hIcon = tray.icon ? tray.icon : LoadIconW(nullptr, IDI_APPLICATION);
    std::wstring const tip = to_utf16(tray.shown.tooltip.empty() ? tray.shown.title : tray.shown.tooltip);
    wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
    data.dwState = tray.shown.visible ? 0 : NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    return data;
}

// The icon's menu at the cursor, as the notification area's own menus open; its choice goes to the core.
void show_menu(native_tray& tray, POINT at) {
    if (!tray.shown.items)
        return;
    // The icon may go while the menu is open.
    UINT const id = tray.id;
    runtime& rt = *tray.rt;
    built_menu menu = build_menu(*tray.shown.items, menu_form::tray);
    // Documented for notification icons: the owner must be in front, or the menu does not close when the
    // user clicks elsewhere.
    SetForegroundWindow(messages);
    auto const chosen = static_cast<std::size_t>(TrackPopupMenuEx(
        menu.menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, messages, nullptr));
    PostMessageW(messages, WM_NULL, 0, 0);
    std::vector<built_command> const commands = std::move(menu.commands);
    free_menu(menu);
    if (chosen > 0 && chosen <= commands.size())
        core::tray_menu_activated(rt, id, commands[chosen - 1].rid);
}

LRESULT CALLBACK tray_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message != tray_message)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    try {
        // NOTIFYICON_VERSION_4: the event and the icon in lparam, the position in wparam.
        UINT const event = LOWORD(lparam);
        UINT const id = HIWORD(lparam);
        auto const found = trays.find(id);
        if (found == trays.end())
            return 0;
        native_tray& tray = *found->second;
        POINT const at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
        runtime& rt = *tray.rt;
        switch (event) {
        case WM_LBUTTONUP:
            if (tray.shown.items && tray.shown.menu_on_left_click)
                show_menu(tray, at);
            core::tray_activated(rt, id, core::tray_action::click, point{at.x, at.y});
            break;
        case WM_LBUTTONDBLCLK:
            core::tray_activated(rt, id, core::tray_action::double_click, point{at.x, at.y});
            break;
        case WM_MBUTTONUP:
            core::tray_activated(rt, id, core::tray_action::middle_click, point{at.x, at.y});
            break;
        case WM_CONTEXTMENU:
            core::tray_activated(rt, id, core::tray_action::right_click, point{at.x, at.y});
            if (auto const again = trays.find(id); again != trays.end())
                show_menu(*again->second, at);
            break;
        default:
            break;
        }
    } catch (...) {
    }
    return 0;
}

result<> ensure_message_window() {
    if (messages)
        return {};
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = &tray_proc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = tray_class;
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(win32_failure("RegisterClassExW", GetLastError()));
    messages =
        CreateWindowExW(0, tray_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
    if (!messages)
        return fail(win32_failure("CreateWindowExW", GetLastError()));
    return {};
}

} // namespace

result<native_tray*> create_tray(runtime& rt, tray_icon const& icon) {
    if (auto ready = ensure_message_window(); !ready)
        return std::unexpected(ready.error());
    auto tray = std::make_unique<native_tray>();
    tray->rt = &rt;
    // Icon ids are the resource ids, which the notification area reports back in 16 bits.
    tray->id = icon.rid;
    if (tray->id > 0xffff)
        return fail("too many tray icons have been made in this run");
    tray->shown = icon;
    tray->icon = icon_of(icon.icon);
    NOTIFYICONDATAW data = data_of(*tray);
    // Without a taskbar (no shell running) the notification area refuses every icon.
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
        if (tray->icon)
            DestroyIcon(tray->icon);
        return fail(
            "no tray host: the taskbar's notification area did not take the icon (Shell_NotifyIconW)");
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    trays[tray->id] = tray.get();
    return tray.release();
}

void update_tray(native_tray& tray, tray_icon const& icon) {
    if (icon.icon != tray.shown.icon) {
        if (tray.icon)
            DestroyIcon(tray.icon);
        tray.icon = icon_of(icon.icon);
    }
    tray.shown = icon;
    NOTIFYICONDATAW data = data_of(tray);
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void remove_tray(native_tray& tray) noexcept {
    std::unique_ptr<native_tray> owned(&tray);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = messages;
    data.uID = tray.id;
    Shell_NotifyIconW(NIM_DELETE, &data);
    trays.erase(tray.id);
    if (tray.icon)
        DestroyIcon(tray.icon);
}

} // namespace fw::backend
