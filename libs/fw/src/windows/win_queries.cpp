// What the core asks of Win32 about windows, the desktop and folders, and image decoding with WIC. Sizes and
// positions are physical pixels (the process is per-monitor DPI aware).
#include "win_internal.hpp"

#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wincodec.h>

namespace fw::backend {

namespace {

monitor monitor_of(HMONITOR handle) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(handle, &info);
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
    UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)))
        dpi_x = USER_DEFAULT_SCREEN_DPI;
    RECT const& r = info.rcMonitor;
    return {.name = to_utf8(info.szDevice),
            .position = {r.left, r.top},
            .size = {r.right - r.left, r.bottom - r.top},
            .scale_factor = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI};
}

BOOL CALLBACK collect_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) noexcept {
    try {
        reinterpret_cast<std::vector<monitor>*>(data)->push_back(monitor_of(handle));
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

extent size_of(RECT const& r) {
    return {r.right - r.left, r.bottom - r.top};
}

} // namespace

std::string title(native_window& window) {
    int const length = GetWindowTextLengthW(window.hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    int const got = GetWindowTextW(window.hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return to_utf8(text);
}

theme window_theme(native_window&) {
    DWORD light = 1;
    DWORD size = sizeof light;
    // The apps' setting in Settings > Personalisation > Colours (Windows 10 1809 and later).
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return theme::light;
    return light == 0 ? theme::dark : theme::light;
}

double scale_factor(native_window& window) {
    UINT const dpi = GetDpiForWindow(window.hwnd);
    return dpi == 0 ? 1.0 : static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
}

result<point> inner_position(native_window& window) {
    POINT at{0, 0};
    if (!ClientToScreen(window.hwnd, &at))
        return fail(win32_failure("ClientToScreen", GetLastError()));
    return point{at.x, at.y};
}

result<point> outer_position(native_window& window) {
    RECT r{};
    if (!GetWindowRect(window.hwnd, &r))
        return fail(win32_failure("GetWindowRect", GetLastError()));
    return point{r.left, r.top};
}

extent inner_size(native_window& window) {
    RECT r{};
    GetClientRect(window.hwnd, &r);
    return size_of(r);
}

extent outer_size(native_window& window) {
    RECT r{};
    GetWindowRect(window.hwnd, &r);
    return size_of(r);
}

std::optional<monitor> current_monitor(native_window& window) {
    HMONITOR handle = MonitorFromWindow(window.hwnd, MONITOR_DEFAULTTONULL);
    return handle ? std::optional(monitor_of(handle)) : std::nullopt;
}

bool has_flag(native_window& window, window_flag flag) {
    HWND hwnd = window.hwnd;
    auto const style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    auto const ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    switch (flag) {
    case window_flag::fullscreen:
        return window.before_full_screen.has_value();
    case window_flag::minimized:
        return IsIconic(hwnd) != FALSE;
    case window_flag::maximized:
        return IsZoomed(hwnd) != FALSE;
    case window_flag::focused:
        return GetForegroundWindow() == hwnd;
    case window_flag::decorated:
        return (style & WS_CAPTION) == WS_CAPTION;
    case window_flag::resizable:
        return (style & WS_THICKFRAME) != 0;
    case window_flag::maximizable:
        return (style & WS_MAXIMIZEBOX) != 0;
    case window_flag::minimizable:
        return (style & WS_MINIMIZEBOX) != 0;
    case window_flag::closable:
        return (style & WS_SYSMENU) != 0;
    case window_flag::visible:
        return IsWindowVisible(hwnd) != FALSE;
    case window_flag::enabled:
        return IsWindowEnabled(hwnd) != FALSE;
    case window_flag::always_on_top:
        return (ex_style & WS_EX_TOPMOST) != 0;
    }
    return false;
}

void toggle_maximize(native_window& window) {
    ShowWindow(window.hwnd, IsZoomed(window.hwnd) ? SW_RESTORE : SW_MAXIMIZE);
}

point webview_position(native_window&) {
    return {0, 0}; // the web view fills the client area
}

extent webview_size(native_window& window) {
    return inner_size(window);
}

// WebView2 can open its developer tools but not close them; a second call brings them up again.
void toggle_devtools(native_window& window) {
    if (window.view)
        window.view->OpenDevToolsWindow();
}

std::vector<monitor> monitors() {
    std::vector<monitor> all;
    EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&all));
    return all;
}

std::optional<monitor> primary_monitor() {
    HMONITOR handle = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    return handle ? std::optional(monitor_of(handle)) : std::nullopt;
}

result<point> cursor_position() {
    POINT at{};
    if (!GetCursorPos(&at))
        return fail(win32_failure("GetCursorPos", GetLastError()));
    return point{at.x, at.y};
}

result<std::string> folder(known_folder which) {
    KNOWNFOLDERID const* id = nullptr;
    switch (which) {
    case known_folder::home:
        id = &FOLDERID_Profile;
        break;
    case known_folder::temp: {
        wchar_t buffer[MAX_PATH + 1];
        DWORD const length = GetTempPathW(MAX_PATH + 1, buffer);
        if (length == 0)
            return fail(win32_failure("GetTempPathW", GetLastError()));
        std::wstring path(buffer, length);
        if (path.size() > 3 && path.back() == L'\\')
            path.pop_back();
        return to_utf8(path);
    }
    case known_folder::cache:
    case known_folder::local_data:
        id = &FOLDERID_LocalAppData;
        break;
    case known_folder::config:
    case known_folder::data:
        id = &FOLDERID_RoamingAppData;
        break;
    case known_folder::runtime:
        return fail("Windows has no per-user runtime directory");
    case known_folder::desktop:
        id = &FOLDERID_Desktop;
        break;
    case known_folder::document:
        id = &FOLDERID_Documents;
        break;
    case known_folder::download:
        id = &FOLDERID_Downloads;
        break;
    case known_folder::audio:
        id = &FOLDERID_Music;
        break;
    case known_folder::picture:
        id = &FOLDERID_Pictures;
        break;
    case known_folder::public_share:
        id = &FOLDERID_Public;
        break;
    case known_folder::templates:
        id = &FOLDERID_Templates;
        break;
    case known_folder::video:
        id = &FOLDERID_Videos;
        break;
    }
    if (!id)
        return fail("no such folder");
    PWSTR path = nullptr;
    HRESULT const hr = SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &path);
    if (FAILED(hr)) {
        CoTaskMemFree(path);
        return fail(hresult_failure("SHGetKnownFolderPath", hr));
    }
    std::string const utf8 = to_utf8(path);
    CoTaskMemFree(path);
    return utf8;
}

result<held_image> decode_image(std::span<std::uint8_t const> bytes, image_format format) {
    // The one format's decoder, so that no other installed codec ever sees page data.
    CLSID const& decoder_class = format == image_format::png ? CLSID_WICPngDecoder : CLSID_WICJpegDecoder;
    com_ptr<IWICBitmapDecoder> decoder;
    HRESULT hr = CoCreateInstance(decoder_class, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                                  reinterpret_cast<void**>(decoder.put()));
    if (FAILED(hr))
        return fail(hresult_failure("CoCreateInstance(WIC decoder)", hr));
    if (bytes.size() > 0xFFFFFFFFu)
        return fail("cannot read the image: too large");
    auto const stream =
        com_ptr<IStream>::adopt(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    if (!stream)
        return fail("cannot read the image: out of memory");
    com_ptr<IWICBitmapFrameDecode> frame;
    hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(hr))
        hr = decoder->GetFrame(0, frame.put());
    com_ptr<IWICBitmapSource> rgba;
    if (SUCCEEDED(hr))
        hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame.get(), rgba.put());
    held_image image;
    if (SUCCEEDED(hr))
        hr = rgba->GetSize(&image.width, &image.height);
    if (FAILED(hr))
        return fail("cannot read the image: " + hresult_failure("WIC", hr));
    std::size_t const stride = std::size_t{image.width} * 4;
    image.rgba.resize(stride * image.height);
    hr = rgba->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(image.rgba.size()),
                          image.rgba.data());
    if (FAILED(hr))
        return fail("cannot read the image: " + hresult_failure("IWICBitmapSource::CopyPixels", hr));
    return image;
}

} // namespace fw::backend
