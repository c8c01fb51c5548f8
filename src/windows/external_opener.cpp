// Opens addresses with the user's default handler through the shell.
#include "../open_outside.hpp"

#include <memory>
#include <string>
// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace kestrova {

namespace {

std::wstring to_utf16(std::string const& text) {
    int const length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

constexpr UINT launch_message = WM_APP + 1;
constexpr wchar_t const* launcher_class = L"KestrovaLauncher";

// The default verb, no parameters and no process handle: the shell starts the handler and returns without
// waiting for it. The result is not looked at; failures on this road are silent.
LRESULT CALLBACK launcher_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message != launch_message)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    std::unique_ptr<std::wstring> const item(reinterpret_cast<std::wstring*>(lparam));
    ShellExecuteW(nullptr, nullptr, item->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}

// A message-only window of the calling thread, made on its first launch, which lives as long as the thread.
HWND launcher_window() {
    static ATOM const registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &launcher_proc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = launcher_class;
        return RegisterClassExW(&type);
    }();
    thread_local HWND const window =
        registered ? CreateWindowExW(0, launcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), nullptr)
                   : nullptr;
    return window;
}

} // namespace

void open_external(std::string_view address) noexcept {
    try {
        auto const launchable = launchable_address(address);
        if (!launchable)
            return;
        auto item = std::make_unique<std::wstring>(to_utf16(*launchable));
        HWND const launcher = launcher_window();
        if (item->empty() || !launcher)
            return;
        // The shell may run a message loop of its own while it finds the handler (DDE, shell extensions),
        // which must never run inside the web view's event handler that asked for the launch: it runs from
        // the thread's own loop, after that handler has returned.
        if (PostMessageW(launcher, launch_message, 0, reinterpret_cast<LPARAM>(item.get())))
            item.release();
    } catch (...) {
    }
}

} // namespace kestrova
