// Parts of the Windows backend that need no WebView2 runtime, run under wine: the COM handler objects that
// every WebView2 callback goes through, the description thread's stack, WIC decoding with the one format's
// decoder, the known folder of the web view's data, a window's menu bar with its accelerator table, and the
// menus that the one builder makes.
// usage: backend_probe ICON_32_PNG ICON_32_RGBA (Windows paths); prints one line per failed check.
#include "accelerator.hpp"
#include "backend.hpp"
#include "runtime.hpp"
#include "windows/win_internal.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fw/thread.hpp>
#include <iterator>
#include <memory>
#include <objbase.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

namespace {

int failures = 0;

void check(bool ok, std::string const& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

std::vector<std::uint8_t> read_file(wchar_t const* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ULONG_PTR stack_reservation() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return high - low;
}

// The handler objects: reference counting frees the function with the object, QueryInterface answers
// IUnknown and the one interface, and an exception becomes E_FAIL instead of crossing into the caller.
void check_handlers() {
    using fw::backend::make_handler;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> const watch = alive;
    auto handler = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [alive = std::move(alive)](ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            ++*alive;
            if (!args)
                throw std::runtime_error("no arguments");
            return S_OK;
        });
    struct query_case {
        IID const* iid;
        HRESULT expected;
        char const* what;
    };
    query_case const queries[] = {
        {&IID_IUnknown, S_OK, "IUnknown"},
        {&IID_ICoreWebView2NavigationStartingEventHandler, S_OK, "its own interface"},
        {&IID_ICoreWebView2ContentLoadingEventHandler, E_NOINTERFACE, "another handler interface"},
        {&IID_IAgileObject, E_NOINTERFACE, "IAgileObject"},
    };
    for (auto const& q : queries) {
        void* out = nullptr;
        HRESULT const hr = handler->QueryInterface(*q.iid, &out);
        check(hr == q.expected && (out != nullptr) == (hr == S_OK),
              std::string("QueryInterface for ") + q.what);
        if (out)
            static_cast<IUnknown*>(out)->Release();
    }
    check(handler->Invoke(nullptr, nullptr) == E_FAIL, "a throwing handler answers E_FAIL");
    handler->AddRef();
    check(handler->Release() == 1, "AddRef and Release balance");
    check(!watch.expired(), "the function lives while the handler does");
    handler.reset();
    check(watch.expired(), "the last Release frees the function");
}

// What the probe's window got as WM_COMMAND, and whether the menus knew the command.
struct commanded {
    fw::backend::native_window* window = nullptr;
    std::vector<std::pair<WPARAM, bool>> seen;
};
commanded commands;

LRESULT CALLBACK probe_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_COMMAND && commands.window)
        commands.seen.emplace_back(wparam, fw::backend::menu_command(*commands.window, LOWORD(wparam)));
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::wstring menu_text(HMENU menu, UINT position) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return text;
}

fw::backend::menu_item entry(std::uint32_t rid, fw::backend::menu_item_kind kind, std::string text,
                             char const* keys = nullptr) {
    fw::backend::menu_item item;
    item.rid = rid;
    item.kind = kind;
    item.text = std::move(text);
    if (keys)
        item.shortcut = fw::parse_accelerator(keys).value();
    return item;
}

// The bar is an HMENU with the items' texts, keys, checks and disabled states; a key of its accelerator
// table becomes the item's WM_COMMAND, which the menus know; taking the bar away leaves the window none.
void check_menu_bar() {
    using fw::backend::menu_item_kind;
    auto const action = menu_item_kind::action;
    auto const submenu = menu_item_kind::submenu;
    auto const separator = menu_item_kind::separator;
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = &probe_proc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"MenuProbe";
    RegisterClassExW(&type);
    HWND hwnd = CreateWindowExW(0, L"MenuProbe", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                nullptr, type.hInstance, nullptr);
    check(hwnd != nullptr, "the probe's window opens");
    fw::runtime rt;
    fw::backend::native_window window;
    window.rt = &rt;
    window.hwnd = hwnd;
    // As the backend's windows do: the window names its state.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
    commands.window = &window;

    auto game = entry(11, submenu, "Game");
    game.items = {entry(12, action, "New game", "Ctrl+Shift+K"),
                  entry(13, menu_item_kind::check, "Sound", "F8"), entry(14, separator, ""),
                  entry(15, action, "Hint", "F7")};
    game.items[1].checked = true;
    game.items[3].enabled = false;
    fw::backend::show_menu_bar(window, fw::backend::menu{10, {game}});
    HMENU bar = GetMenu(hwnd);
    HMENU sub = bar ? GetSubMenu(bar, 0) : nullptr;
    check(bar && GetMenuItemCount(bar) == 1 && menu_text(bar, 0) == L"Game", "the bar holds Game");
    check(sub && GetMenuItemCount(sub) == 4, "Game holds four entries");
    if (sub) {
        check(menu_text(sub, 0) == L"New game\tCtrl+Shift+K", "an item shows its keys");
        check((GetMenuState(sub, 1, MF_BYPOSITION) & MF_CHECKED) != 0, "a checked item is checked");
        check((GetMenuState(sub, 2, MF_BYPOSITION) & MF_SEPARATOR) != 0, "a separator");
        check((GetMenuState(sub, 3, MF_BYPOSITION) & MF_GRAYED) != 0, "a disabled item is grey");
    }
    MSG key{hwnd, WM_KEYDOWN, VK_F8, 0, 0, {}};
    check(fw::backend::translate_menu_keys(key), "F8 is one of the bar's keys");
    check(commands.seen.size() == 1 && HIWORD(commands.seen[0].first) == 1 && commands.seen[0].second,
          "the key's WM_COMMAND is a command of the bar");
    MSG other{hwnd, WM_KEYDOWN, VK_F9, 0, 0, {}};
    check(!fw::backend::translate_menu_keys(other), "F9 is no key of the bar");
    fw::backend::show_menu_bar(window, std::nullopt);
    check(GetMenu(hwnd) == nullptr, "without a menu the window has no bar");
    commands.window = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window.menus.reset();
    DestroyWindow(hwnd);
}

// The one builder makes every menu: a bar, a window's popup and a tray icon's menu hold the same entries and
// commands; a tray icon's menu shows no keys and no item icons.
void check_menu_forms() {
    using fw::backend::menu_form;
    using fw::backend::menu_item_kind;
    auto game = entry(21, menu_item_kind::submenu, "Game");
    game.items = {entry(22, menu_item_kind::action, "New game", "Ctrl+N"),
                  entry(23, menu_item_kind::edit, "Copy", "Ctrl+C")};
    game.items[0].icon = fw::held_image{.width = 1, .height = 1, .rgba = {255, 0, 0, 255}};
    game.items[1].edit = fw::backend::edit_action::copy;
    fw::backend::menu const model{20, {game, entry(24, menu_item_kind::check, "Sound")}};
    struct form_case {
        menu_form form;
        char const* what;
        wchar_t const* new_game;
        std::size_t bitmaps;
        std::size_t keys; // an edit item's keys are the web view's own
    };
    form_case const cases[] = {
        {menu_form::bar, "a bar", L"New game\tCtrl+N", 1, 1},
        {menu_form::popup, "a popup", L"New game\tCtrl+N", 1, 1},
        {menu_form::tray, "a tray icon's menu", L"New game", 0, 0},
    };
    for (auto const& c : cases) {
        auto built = fw::backend::build_menu(model, c.form);
        std::string const what = c.what;
        HMENU const sub = built.menu ? GetSubMenu(built.menu, 0) : nullptr;
        check(built.menu && GetMenuItemCount(built.menu) == 2 && menu_text(built.menu, 1) == L"Sound",
              what + " holds Game and Sound");
        check(sub && GetMenuItemCount(sub) == 2 && menu_text(sub, 0) == c.new_game &&
                  menu_text(sub, 1) == (c.form == menu_form::tray ? L"Copy" : L"Copy\tCtrl+C"),
              what + " shows its items' texts");
        std::vector<std::uint32_t> rids;
        for (auto const& command : built.commands)
            rids.push_back(command.rid);
        check(rids == std::vector<std::uint32_t>{22, 23, 24}, what + " has a command for each item");
        check(built.commands.size() == 3 && built.commands[1].edit == fw::backend::edit_action::copy,
              what + " knows the edit item's action");
        check(built.bitmaps.size() == c.bitmaps, what + " has " + std::to_string(c.bitmaps) + " item icons");
        check(built.keys.size() == c.keys, what + " has " + std::to_string(c.keys) + " keys");
        fw::backend::free_menu(built);
        check(built.menu == nullptr && built.commands.empty(), what + " is freed");
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: backend_probe ICON_32_PNG ICON_32_RGBA\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    check_handlers();
    check_menu_bar();
    check_menu_forms();

    check(stack_reservation() == ULONG_PTR{1} << 20, "the main thread reserves 1 MiB");
    ULONG_PTR described = 0;
    auto const started =
        fw::run_on_thread(std::size_t{8} << 20, [&described]() noexcept { described = stack_reservation(); });
    check(started.has_value(), "the description thread starts");
    check(described == ULONG_PTR{8} << 20,
          "the description thread reserves 8 MiB, not " + std::to_string(described));

    auto const png = read_file(argv[1]);
    auto const rgba = read_file(argv[2]);
    check(!png.empty() && rgba.size() == 32 * 32 * 4, "the icon files are read");
    struct decode_case {
        fw::backend::image_format format;
        bool decodes;
        char const* what;
    };
    decode_case const cases[] = {
        {fw::backend::image_format::png, true, "a PNG with the PNG decoder"},
        {fw::backend::image_format::jpeg, false, "a PNG with the JPEG decoder"},
    };
    for (auto const& c : cases) {
        auto const image = fw::backend::decode_image(png, c.format);
        check(image.has_value() == c.decodes, std::string(c.what) + (c.decodes ? " decodes" : " is refused") +
                                                  (image ? "" : ": " + image.error().message()));
        if (image && c.decodes)
            check(image->width == 32 && image->height == 32 && image->rgba == rgba,
                  std::string(c.what) + " gives the window icon's pixels");
    }
    auto const truncated =
        fw::backend::decode_image(std::span(png).first(png.size() / 2), fw::backend::image_format::png);
    check(!truncated, "half a PNG is refused");

    auto const local = fw::backend::folder(fw::backend::known_folder::local_data);
    char const* expected = std::getenv("LOCALAPPDATA");
    check(local && expected && *local == expected,
          "local data is the local application-data folder: " + (local ? *local : local.error().message()));

    CoUninitialize();
    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
