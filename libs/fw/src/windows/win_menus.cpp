// Menus on Win32: a window's menu bar is an HMENU whose items send WM_COMMAND, with an accelerator table for
// the keys. The keys reach the window's own message loop only while the window itself has the focus; while
// the web view has it, WebView2 reports them through AcceleratorKeyPressed, where the same table is read.
// Popups are TrackPopupMenuEx menus that answer the chosen command at once. The one builder of HMENUs is
// here; the tray's menus (win_tray.cpp) are built by it too.
#include "win_internal.hpp"

namespace fw::backend {

namespace {

// Command ids are 16 bits; 0 is no command.
constexpr std::size_t max_commands = 0xefff;

UINT virtual_key(accelerator const& a) {
    switch (a.key) {
    case named_key::none: {
        char const c = a.character;
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return static_cast<UINT>(c);
        // Punctuation lies where the keyboard layout puts it.
        SHORT const scan = VkKeyScanW(static_cast<WCHAR>(c));
        return scan == -1 ? 0 : static_cast<UINT>(LOBYTE(scan));
    }
    case named_key::function:
        return static_cast<UINT>(VK_F1 + a.function - 1);
    case named_key::space:
        return VK_SPACE;
    case named_key::tab:
        return VK_TAB;
    case named_key::enter:
        return VK_RETURN;
    case named_key::escape:
        return VK_ESCAPE;
    case named_key::backspace:
        return VK_BACK;
    case named_key::del:
        return VK_DELETE;
    case named_key::insert:
        return VK_INSERT;
    case named_key::home:
        return VK_HOME;
    case named_key::end:
        return VK_END;
    case named_key::page_up:
        return VK_PRIOR;
    case named_key::page_down:
        return VK_NEXT;
    case named_key::up:
        return VK_UP;
    case named_key::down:
        return VK_DOWN;
    case named_key::left:
        return VK_LEFT;
    case named_key::right:
        return VK_RIGHT;
    }
    return 0;
}

// The text that Windows menus show right of an item for its keys.
std::string key_text(accelerator const& a) {
    std::string text;
    if (a.modifiers & control)
        text += "Ctrl+";
    if (a.modifiers & alt)
        text += "Alt+";
    if (a.modifiers & shift)
        text += "Shift+";
    if (a.modifiers & super)
        text += "Win+";
    switch (a.key) {
    case named_key::none:
        text += a.character;
        break;
    case named_key::function:
        text += "F" + std::to_string(a.function);
        break;
    default: {
        constexpr char const* names[] = {"",          "",    "Space", "Tab",  "Enter", "Esc",
                                         "Backspace", "Del", "Ins",   "Home", "End",   "PgUp",
                                         "PgDn",      "Up",  "Down",  "Left", "Right"};
        text += names[static_cast<int>(a.key)];
    }
    }
    return text;
}

// A 32-bit top-down DIB with premultiplied alpha, as menus draw item bitmaps.
HBITMAP bitmap_of(held_image const& image) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(image.width);
    info.bmiHeader.biHeight = -static_cast<LONG>(image.height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        unsigned const alpha = image.rgba[i + 3];
        out[i] = static_cast<std::uint8_t>(image.rgba[i + 2] * alpha / 255);
        out[i + 1] = static_cast<std::uint8_t>(image.rgba[i + 1] * alpha / 255);
        out[i + 2] = static_cast<std::uint8_t>(image.rgba[i] * alpha / 255);
        out[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    return bitmap;
}

void fill(built_menu& built, HMENU into, std::vector<menu_item> const& items, menu_form form) {
    bool const with_keys = form != menu_form::tray;
    for (auto const& item : items) {
        if (item.kind == menu_item_kind::separator) {
            AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::string text = item.text;
        if (item.shortcut && with_keys)
            text += "\t" + key_text(*item.shortcut);
        std::wstring const wide = to_utf16(text);
        UINT flags = UINT{MF_STRING} | (item.enabled ? UINT{MF_ENABLED} : UINT{MF_GRAYED}) |
                     (item.checked ? UINT{MF_CHECKED} : 0u);
        UINT_PTR id = 0;
        if (item.kind == menu_item_kind::submenu) {
            HMENU below = CreatePopupMenu();
            fill(built, below, item.items, form);
            flags |= MF_POPUP;
            id = reinterpret_cast<UINT_PTR>(below);
        } else if (built.commands.size() < max_commands) {
            built.commands.push_back({item.rid, item.edit, item.enabled});
            id = built.commands.size();
            if (item.shortcut && with_keys && item.kind != menu_item_kind::edit)
                if (UINT const vk = virtual_key(*item.shortcut);
                    vk != 0 && !(item.shortcut->modifiers & super)) {
                    BYTE virt = FVIRTKEY;
                    if (item.shortcut->modifiers & control)
                        virt |= FCONTROL;
                    if (item.shortcut->modifiers & shift)
                        virt |= FSHIFT;
                    if (item.shortcut->modifiers & alt)
                        virt |= FALT;
                    built.keys.push_back({virt, static_cast<WORD>(vk), static_cast<WORD>(id)});
                }
        }
        AppendMenuW(into, flags, id, wide.c_str());
        if (item.icon && form != menu_form::tray && item.kind != menu_item_kind::submenu) {
            if (HBITMAP bitmap = bitmap_of(*item.icon)) {
                built.bitmaps.push_back(bitmap);
                MENUITEMINFOW info{};
                info.cbSize = sizeof(info);
                info.fMask = MIIM_BITMAP;
                info.hbmpItem = bitmap;
                SetMenuItemInfoW(into, static_cast<UINT>(id), FALSE, &info);
            }
        }
    }
}

// The per-window state, kept beside the window's own.
struct window_menus {
    HWND hwnd = nullptr;
    built_menu bar;
    std::optional<menu> shown;
    HACCEL table = nullptr;
};

window_menus& menus_of(native_window& window) {
    if (!window.menus)
        window.menus = std::shared_ptr<void>(new window_menus{window.hwnd, {}, {}, nullptr}, [](void* p) {
            auto* m = static_cast<window_menus*>(p);
            // A window destroys the menu it still shows: the bar is taken off before it is freed here.
            if (m->bar.menu && IsWindow(m->hwnd) && GetMenu(m->hwnd) == m->bar.menu)
                SetMenu(m->hwnd, nullptr);
            if (m->table)
                DestroyAcceleratorTable(m->table);
            free_menu(m->bar);
            delete m;
        });
    return *static_cast<window_menus*>(window.menus.get());
}

// The web view performs the editing actions on its own keys: they are sent to it as the user would type them.
void send_edit_keys(native_window& window, edit_action edit) {
    WORD key = 0;
    switch (edit) {
    case edit_action::undo:
        key = 'Z';
        break;
    case edit_action::redo:
        key = 'Y';
        break;
    case edit_action::cut:
        key = 'X';
        break;
    case edit_action::copy:
        key = 'C';
        break;
    case edit_action::paste:
        key = 'V';
        break;
    case edit_action::select_all:
        key = 'A';
        break;
    case edit_action::none:
        return;
    }
    if (window.controller)
        window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    std::vector<INPUT> inputs;
    auto const press = [&](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(in);
    };
    press(VK_CONTROL, false);
    press(key, false);
    press(key, true);
    press(VK_CONTROL, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void run_command(native_window& window, std::uint32_t root, built_command const& c) {
    if (c.edit != edit_action::none) {
        send_edit_keys(window, c.edit);
        return;
    }
    core::menu_activated(*window.rt, window, root, c.rid);
}

} // namespace

built_menu build_menu(menu const& m, menu_form form) {
    built_menu built;
    built.menu = form == menu_form::bar ? CreateMenu() : CreatePopupMenu();
    fill(built, built.menu, m.items, form);
    return built;
}

void free_menu(built_menu& built) noexcept {
    if (built.menu)
        DestroyMenu(built.menu);
    for (HBITMAP b : built.bitmaps)
        DeleteObject(b);
    built = {};
}

void show_menu_bar(native_window& window, std::optional<menu> const& bar) {
    window_menus& m = menus_of(window);
    if (bar == m.shown)
        return;
    built_menu next = bar ? build_menu(*bar, menu_form::bar) : built_menu{};
    HACCEL table = next.keys.empty()
                       ? nullptr
                       : CreateAcceleratorTableW(next.keys.data(), static_cast<int>(next.keys.size()));
    // The new bar first: the old one may be freed only once the window no longer shows it. The client area
    // changes, and WM_SIZE fits the web view to it.
    SetMenu(window.hwnd, next.menu);
    DrawMenuBar(window.hwnd);
    free_menu(m.bar);
    if (m.table)
        DestroyAcceleratorTable(m.table);
    m.bar = std::move(next);
    m.table = table;
    m.shown = bar;
}

result<> popup_menu(native_window& window, menu const& popup, point at) {
    // Shown after the page's call has its answer: the popup's own message loop runs until it closes.
    HWND const hwnd = window.hwnd;
    post_to_ui([hwnd, popup, at] {
        auto* win = reinterpret_cast<native_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!win || !IsWindow(hwnd))
            return;
        built_menu built = build_menu(popup, menu_form::popup);
        double const scale = static_cast<double>(GetDpiForWindow(hwnd)) / USER_DEFAULT_SCREEN_DPI;
        POINT where{static_cast<LONG>(at.x * scale), static_cast<LONG>(at.y * scale)};
        ClientToScreen(hwnd, &where);
        SetForegroundWindow(hwnd);
        auto const chosen = static_cast<std::size_t>(TrackPopupMenuEx(
            built.menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, where.x, where.y, hwnd, nullptr));
        std::vector<built_command> const commands = built.commands;
        free_menu(built);
        // The window may have gone while the menu was open.
        win = reinterpret_cast<native_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (win && chosen > 0 && chosen <= commands.size())
            run_command(*win, popup.rid, commands[chosen - 1]);
    });
    return {};
}

bool menu_command(native_window& window, WORD id) {
    window_menus& m = menus_of(window);
    if (!m.shown || id == 0 || id > m.bar.commands.size())
        return false;
    if (!m.bar.commands[id - 1].enabled)
        return true;
    run_command(window, m.shown->rid, m.bar.commands[id - 1]);
    return true;
}

bool translate_menu_keys(MSG& message) {
    HWND const top = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    auto* win = top ? reinterpret_cast<native_window*>(GetWindowLongPtrW(top, GWLP_USERDATA)) : nullptr;
    if (!win || !win->menus)
        return false;
    window_menus& m = menus_of(*win);
    return m.table && TranslateAcceleratorW(top, m.table, &message) != 0;
}

// WebView2 keeps the keys while the page has the focus, and offers those with modifiers and the function
// keys here first.
result<> watch_menu_keys(native_window& window) {
    HWND const hwnd = window.hwnd;
    auto pressed = [hwnd](ICoreWebView2Controller*,
                          ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
        auto* win = reinterpret_cast<native_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT key = 0;
        if (!win || !win->menus || FAILED(args->get_KeyEventKind(&kind)) ||
            FAILED(args->get_VirtualKey(&key)))
            return S_OK;
        if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
            kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
            return S_OK;
        BYTE virt = FVIRTKEY;
        if (GetKeyState(VK_CONTROL) < 0)
            virt |= FCONTROL;
        if (GetKeyState(VK_SHIFT) < 0)
            virt |= FSHIFT;
        if (GetKeyState(VK_MENU) < 0)
            virt |= FALT;
        for (ACCEL const& a : menus_of(*win).bar.keys)
            if (a.key == key && a.fVirt == virt) {
                args->put_Handled(TRUE);
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
                break;
            }
        return S_OK;
    };
    return subscribe(window.controller.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
                     "add_AcceleratorKeyPressed", IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                     std::move(pressed));
}

} // namespace fw::backend
