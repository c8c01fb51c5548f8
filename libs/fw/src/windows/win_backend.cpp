// The Windows backend: Win32 windows holding Microsoft Edge WebView2 controllers.
#include "win_platform.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fw::backend {

std::string_view builtin_origin() noexcept {
    // WebView2 serves no custom scheme with an origin of its own; a name under localhost is a secure context.
    return "http://app.localhost";
}

namespace {

constexpr wchar_t const* window_class = L"KestrovaFwWindow";
constexpr wchar_t const* task_class = L"KestrovaFwTasks";
constexpr UINT run_task = WM_APP + 1;

std::atomic<HWND> task_window = nullptr;

} // namespace

platform* current = nullptr;

// A start failure after the loop runs: remembered, and the loop ends.
void stop_with(error failure) {
    if (current && !current->failure)
        current->failure = std::move(failure);
    PostQuitMessage(101);
}

namespace {

LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message != run_task)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    try {
        (*task)();
    } catch (...) {
    }
    return 0;
}

UINT dpi_of(HWND hwnd) {
    UINT const dpi = GetDpiForWindow(hwnd);
    return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// The outer size of a window whose client area is `size` logical pixels at the window's DPI.
SIZE outer_for(HWND hwnd, logical_size size) {
    UINT const dpi = dpi_of(hwnd);
    double const scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    RECT rect{0, 0, static_cast<LONG>(std::lround(size.width * scale)),
              static_cast<LONG>(std::lround(size.height * scale))};
    auto const style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    auto const ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void fit_webview(native_window& win) {
    if (!win.controller)
        return;
    RECT client{};
    GetClientRect(win.hwnd, &client);
    win.controller->put_Bounds(client);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    native_window* win = live_window(hwnd);
    if (!win)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    try {
        switch (message) {
        case WM_SIZE:
            fit_webview(*win);
            return 0;
        case WM_COMMAND:
            if (lparam == 0 && menu_command(*win, LOWORD(wparam)))
                return 0;
            break;
        case WM_SETFOCUS:
            if (win->controller)
                win->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_GETMINMAXINFO:
            // The minimum is logical: it grows with the DPI of the monitor the window is on.
            if (win->options.min_inner_size) {
                SIZE const least = outer_for(hwnd, *win->options.min_inner_size);
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                info->ptMinTrackSize = {least.cx, least.cy};
            }
            return 0;
        case WM_KEYDOWN:
            // The window's own keys while the window itself has the focus (no web view, or none yet).
            if (is_window_key(*win, static_cast<UINT>(wparam))) {
                if ((lparam & (LPARAM{1} << 30)) == 0)
                    press_window_key(*win, static_cast<UINT>(wparam));
                return 0;
            }
            break;
        case WM_CLOSE:
            // As the player leaves it, before it goes; the default then destroys it.
            note_state_on_close(*win);
            break;
        case WM_ENDSESSION:
            // The session ends once every program has returned from here: the window closes now, as the
            // player closes it, and the loop ends after it. The web view's data is kept by its browser
            // process, a program of its own, which the session asks to end as well.
            if (wparam)
                SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_DPICHANGED: {
            // Per-monitor aware: the system suggests the rectangle at the new DPI, and we take it.
            auto const* suggested = reinterpret_cast<RECT const*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY: {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            std::unique_ptr<native_window> owned(win);
            if (owned->controller)
                owned->controller->Close();
            core::window_closed(*owned->rt, *owned);
            if (current && current->open_windows > 0 && --current->open_windows == 0)
                PostQuitMessage(0);
            return 0;
        }
        default:
            break;
        }
    } catch (...) {
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

result<create_environment_fn> load_webview_loader() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD const length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return fail(win32_failure("GetModuleFileNameW", GetLastError()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Beside the executable, never from the search path.
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"WebView2Loader.dll";
    HMODULE loader = LoadLibraryW(path.c_str());
    if (!loader)
        return fail(win32_failure("LoadLibraryW(WebView2Loader.dll)", GetLastError()));
    auto const create = reinterpret_cast<create_environment_fn>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create)
        return fail(
            win32_failure("GetProcAddress(CreateCoreWebView2EnvironmentWithOptions)", GetLastError()));
    return create;
}

result<> register_classes(platform& p) {
    WNDCLASSEXW windows{};
    windows.cbSize = sizeof windows;
    windows.style = CS_HREDRAW | CS_VREDRAW;
    windows.lpfnWndProc = &window_proc;
    windows.hInstance = p.instance;
    windows.hIcon = p.large_icon ? p.large_icon : p.icon;
    windows.hIconSm = p.small_icon ? p.small_icon : p.icon;
    windows.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windows.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windows.lpszClassName = window_class;
    if (!RegisterClassExW(&windows))
        return fail(win32_failure("RegisterClassExW", GetLastError()));
    WNDCLASSEXW tasks{};
    tasks.cbSize = sizeof tasks;
    tasks.lpfnWndProc = &task_proc;
    tasks.hInstance = p.instance;
    tasks.lpszClassName = task_class;
    if (!RegisterClassExW(&tasks))
        return fail(win32_failure("RegisterClassExW", GetLastError()));
    HWND hwnd =
        CreateWindowExW(0, task_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, p.instance, nullptr);
    if (!hwnd)
        return fail(win32_failure("CreateWindowExW (message window)", GetLastError()));
    task_window = hwnd;
    return {};
}

// Every window closes as the player closes it; the loop ends after the last.
void close_every_window() {
    if (!current)
        return;
    std::vector<HWND> open;
    for (native_window* window : core::open_windows(*current->rt))
        open.push_back(window->hwnd);
    for (HWND hwnd : open)
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

// Ctrl+C, Ctrl+Break or the closing of a console the program runs in, or the session's end for a program
// with a console; the system calls it on a thread of its own. The program closes its windows and exits from
// its loop with status 0.
BOOL WINAPI console_event(DWORD event) noexcept {
    if (!task_window)
        return FALSE;
    post_to_ui(&close_every_window);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // For the others the system ends the process as soon as this returns: it waits for the program's own
    // exit, within the system's time limit.
    Sleep(INFINITE);
    return TRUE;
}

// Per-monitor awareness (v2 from Windows 10 1703, v1 before); set here and not in the manifest.
void become_dpi_aware() {
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

// Adds the document-start scripts one after the other, in order, and loads `address` after the last.
void add_scripts(native_window& win, std::vector<std::string> scripts, std::size_t next,
                 std::string address) {
    if (next == scripts.size()) {
        HRESULT const hr = win.view->Navigate(to_utf16(address).c_str());
        if (FAILED(hr))
            stop_with(error(hresult_failure("ICoreWebView2::Navigate", hr)));
        return;
    }
    std::wstring const source = to_utf16(scripts[next]);
    HWND const hwnd = win.hwnd;
    auto done = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [hwnd, scripts = std::move(scripts), next, address = std::move(address)](HRESULT hr,
                                                                                 LPCWSTR) mutable -> HRESULT {
            if (FAILED(hr)) {
                stop_with(error(hresult_failure("AddScriptToExecuteOnDocumentCreated", hr)));
                return S_OK;
            }
            // The window may have gone while the script was being added.
            if (native_window* w = live_window(hwnd))
                add_scripts(*w, std::move(scripts), next + 1, std::move(address));
            return S_OK;
        });
    HRESULT const hr = win.view->AddScriptToExecuteOnDocumentCreated(source.c_str(), done.get());
    if (FAILED(hr))
        stop_with(error(hresult_failure("AddScriptToExecuteOnDocumentCreated", hr)));
}

// The web view's handlers, filters and page rules: its navigations (win_navigation.cpp), the commit of each
// top document, and the content and channel it is served (win_channel.cpp).
result<> watch_webview(native_window& win) {
    if (auto navigations = watch_navigations(win); !navigations)
        return navigations;
    HWND const hwnd = win.hwnd;
    auto committed = [hwnd](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
        if (native_window* w = live_window(hwnd)) {
            w->recovering = false;
            w->hang.answered();
            w->dialogs.document_committed();
            core::document_replaced(*w->rt, *w);
        }
        return S_OK;
    };
    result<> added = subscribe(win.view.get(), &ICoreWebView2::add_ContentLoading, "add_ContentLoading",
                               IID_ICoreWebView2ContentLoadingEventHandler, std::move(committed));
    if (!added)
        return added;
    if (auto kept = keep_page_rules(win); !kept)
        return kept;
    return serve_webview(win);
}

// An environment has come: the windows that wait for it, and are still open, get their web views.
void environment_ready(platform& p) {
    for (auto& [hwnd, address] : std::exchange(p.awaiting_environment, {}))
        if (native_window* w = live_window(hwnd))
            if (auto made = create_webview(*w, std::move(address)); !made)
                stop_with(made.error());
}

} // namespace

// A new environment on the same data folder, after the browser process of the one before has ended; each
// window that waits for it gets its new web view then. A failure ends the run, as at the start.
void renew_environment(platform& p) {
    p.renewing = true;
    p.environment.reset();
    auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (!current)
                return S_OK;
            current->renewing = false;
            if (FAILED(result) || !environment) {
                stop_with(error(hresult_failure("CreateCoreWebView2EnvironmentWithOptions", result)));
                return S_OK;
            }
            current->environment = com_ptr<ICoreWebView2Environment>::share(environment);
            ++current->generation;
            environment_ready(*current);
            return S_OK;
        });
    HRESULT const hr = p.create_environment(nullptr, p.data_folder.c_str(), nullptr, created.get());
    if (FAILED(hr)) {
        p.renewing = false;
        stop_with(error(hresult_failure("CreateCoreWebView2EnvironmentWithOptions", hr)));
    }
}

namespace {

void controller_ready(native_window& win, ICoreWebView2Controller* controller, std::string address) {
    win.controller = com_ptr<ICoreWebView2Controller>::share(controller);
    HRESULT const hr = controller->get_CoreWebView2(win.view.put());
    if (FAILED(hr) || !win.view) {
        stop_with(error(hresult_failure("ICoreWebView2Controller::get_CoreWebView2", hr)));
        return;
    }
    fit_webview(win);
    zoom_as_planned(win);
    if (auto watched = watch_webview(win); !watched) {
        stop_with(watched.error());
        return;
    }
    if (auto keys = watch_menu_keys(win); !keys) {
        stop_with(keys.error());
        return;
    }
    for (auto watch : {&watch_window_keys, &watch_process_failures, &watch_top_loads})
        if (auto watched = watch(win); !watched) {
            stop_with(watched.error());
            return;
        }
    add_scripts(win, win.document_start_scripts, 0, std::move(address));
}

} // namespace

// Makes the window's web view in the run's environment; once it has its handlers, filters and scripts, it
// loads `address`. The window's first web view, and each that replaces one whose browser process ended.
result<> create_webview(native_window& win, std::string address) {
    win.environment_generation = current->generation;
    unsigned const serial = ++win.webview_serial;
    HWND const hwnd = win.hwnd;
    auto made = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [hwnd, serial, address = std::move(address)](HRESULT hr,
                                                     ICoreWebView2Controller* controller) mutable -> HRESULT {
            native_window* w = live_window(hwnd);
            // The window is gone, or its browser process ended before this web view was ready.
            if (!w || w->webview_serial != serial) {
                if (SUCCEEDED(hr) && controller)
                    controller->Close();
                return S_OK;
            }
            if (FAILED(hr) || !controller) {
                stop_with(error(hresult_failure("CreateCoreWebView2Controller", hr)));
                return S_OK;
            }
            controller_ready(*w, controller, std::move(address));
            return S_OK;
        });
    HRESULT const hr = current->environment->CreateCoreWebView2Controller(hwnd, made.get());
    if (FAILED(hr))
        return fail(hresult_failure("CreateCoreWebView2Controller", hr));
    return {};
}

native_window* live_window(HWND hwnd) noexcept {
    return reinterpret_cast<native_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

HICON make_icon(rgba_image const& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != std::size_t{icon.width} * icon.height * 4)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(icon.width);
    header.bV5Height = -static_cast<LONG>(icon.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color)
        return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
        out[i] = icon.pixels[i + 2];
        out[i + 1] = icon.pixels[i + 1];
        out[i + 2] = icon.pixels[i];
        out[i + 3] = icon.pixels[i + 3];
    }
    HBITMAP mask = CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON made = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return made;
}

std::wstring to_utf16(std::string_view text) {
    if (text.empty())
        return {};
    int const length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    int const length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                            nullptr, nullptr);
    return narrow;
}

namespace {
std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    DWORD const length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring message(text ? std::wstring_view(text, length) : std::wstring_view());
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return to_utf8(message);
}

std::string hex(unsigned long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", value);
    return buffer;
}
} // namespace

std::string win32_failure(std::string_view call, DWORD code) {
    std::string text = std::string(call) + " failed: error " + std::to_string(code);
    if (std::string const message = system_message(code); !message.empty())
        text += " (" + message + ")";
    return text;
}

std::string hresult_failure(std::string_view call, HRESULT hr) {
    auto const code = static_cast<unsigned long>(hr);
    std::string text = std::string(call) + " failed: HRESULT " + hex(code);
    if (std::string const message = system_message(static_cast<DWORD>(hr)); !message.empty())
        text += " (" + message + ")";
    return text;
}

void post_to_ui(std::function<void()> task) {
    HWND const hwnd = task_window;
    if (!hwnd)
        return;
    auto* owned = new std::function<void()>(std::move(task));
    if (!PostMessageW(hwnd, run_task, 0, reinterpret_cast<LPARAM>(owned)))
        delete owned;
}

namespace {

// The program builds its windows; when it builds none, the loop ends at once.
void run_setup(platform& p, std::function<result<>()> const& ready) {
    // An environment that failed at once has ended the start already.
    if (p.failure)
        return;
    try {
        if (auto done = ready(); !done)
            stop_with(done.error());
        else if (p.open_windows == 0)
            PostQuitMessage(0);
    } catch (std::exception const& e) {
        stop_with(error(e.what()));
    } catch (...) {
        stop_with(error("unknown failure during setup"));
    }
}

} // namespace

ICoreWebView2Environment* environment() noexcept {
    return current ? current->environment.get() : nullptr;
}

result<> run(runtime& rt, std::function<result<>()> const& ready) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr))
        return fail(hresult_failure("CoInitializeEx", hr));
    struct com_scope {
        ~com_scope() { CoUninitialize(); }
    } const com;
    become_dpi_aware();

    auto const create_environment = load_webview_loader();
    if (!create_environment)
        return std::unexpected(create_environment.error());
    auto const data_dir = core::application_folder(rt, known_folder::local_data);
    if (!data_dir)
        return fail("no per-user folder for the web view's data: " + data_dir.error().message());

    platform p;
    p.rt = &rt;
    p.instance = GetModuleHandleW(nullptr);
    p.create_environment = *create_environment;
    p.data_folder = to_utf16(*data_dir);
    p.icon = make_icon(core::default_window_icon(rt));
    // The executable's own icon group (IDI_APPLICATION's number), drawn from the size the system wants for
    // each place, where the program has one; the core's raw icon where it has not.
    auto const resource_icon = [&p](int metric_x, int metric_y) {
        return static_cast<HICON>(LoadImageW(p.instance, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                             GetSystemMetrics(metric_x), GetSystemMetrics(metric_y),
                                             LR_DEFAULTCOLOR));
    };
    p.large_icon = resource_icon(SM_CXICON, SM_CYICON);
    p.small_icon = resource_icon(SM_CXSMICON, SM_CYSMICON);
    if (auto registered = register_classes(p); !registered)
        return registered;
    current = &p;
    SetConsoleCtrlHandler(&console_event, TRUE);
    struct platform_scope {
        ~platform_scope() {
            SetConsoleCtrlHandler(&console_event, FALSE);
            if (HWND hwnd = task_window.exchange(nullptr))
                DestroyWindow(hwnd);
            current = nullptr;
        }
    } const scope;

    bool started = false;
    auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&p, &started](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (FAILED(result) || !environment) {
                stop_with(error(hresult_failure("CreateCoreWebView2EnvironmentWithOptions", result)));
                return S_OK;
            }
            p.renewing = false;
            p.environment = com_ptr<ICoreWebView2Environment>::share(environment);
            ++p.generation;
            started = true;
            environment_ready(p);
            return S_OK;
        });
    // The engine's processes start while the program builds its windows: neither waits for the other.
    p.renewing = true;
    hr = p.create_environment(nullptr, p.data_folder.c_str(), nullptr, created.get());
    if (FAILED(hr))
        return fail(hresult_failure("CreateCoreWebView2EnvironmentWithOptions", hr));
    // The setup runs from the loop, as every later step does.
    post_to_ui([&p, &ready] { run_setup(p, ready); });

    watch_network(rt);
    struct network_scope {
        ~network_scope() { unwatch_network(); }
    } const network;

    MSG message;
    BOOL got = FALSE;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1)
            return fail(win32_failure("GetMessageW", GetLastError()));
        if (translate_menu_keys(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    p.environment.reset();
    if (p.failure)
        return std::unexpected(*p.failure);
    // A player may close the window before the engine has started; without a window, nothing started.
    if (!started && p.windows_built == 0)
        return fail("the WebView2 environment never started");
    return {};
}

result<native_window*> create_window(runtime& rt, window_options options, std::string const& start,
                                     std::vector<std::string> const& scripts) {
    if (!current)
        return fail("windows can only be built while the application runs");
    auto win = std::make_unique<native_window>();
    win->rt = &rt;
    win->options = std::move(options);
    win->document_start_scripts = scripts;

    std::wstring const title = to_utf16(win->options.title);
    HWND hwnd =
        CreateWindowExW(0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, current->instance, nullptr);
    if (!hwnd)
        return fail(win32_failure("CreateWindowExW", GetLastError()));
    win->hwnd = hwnd;
    // Sized at the DPI of the monitor the system placed it on, or of the one it was left on; WM_DPICHANGED
    // follows later moves.
    int const show = place_as_planned(*win);
    if (win->options.inner_size) {
        SIZE const outer = outer_for(hwnd, *win->options.inner_size);
        SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    native_window* raw = win.release();
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(raw));
    ++current->open_windows;
    ++current->windows_built;

    if (!current->environment) {
        current->awaiting_environment.emplace_back(hwnd, start);
    } else if (auto made = create_webview(*raw, start); !made) {
        DestroyWindow(hwnd);
        return std::unexpected(made.error());
    }
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    return raw;
}

void run_in_page(native_window& window, std::string const& script) {
    if (window.view)
        window.view->ExecuteScript(to_utf16(script).c_str(), nullptr);
}

} // namespace fw::backend
