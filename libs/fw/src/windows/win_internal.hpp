#pragma once

// What the Windows backend's files share: COM helpers (mingw-w64 has no WRL), text conversion and the
// per-window state.
#include "../backend.hpp"
#include "../navigation_tracker.hpp"
#include "../page_rules.hpp"

#include <WebView2.h>
#include <atomic>
#include <functional>
#include <fw/window.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <windows.h>

namespace url {
class url;
} // namespace url

namespace fw::backend {

// The origin of the page-call channel (win_channel.cpp), which no document is ever shown from.
inline constexpr std::string_view channel_origin = "http://ipc.localhost";

// An owning COM pointer.
template <class T> class com_ptr {
public:
    com_ptr() noexcept = default;
    com_ptr(com_ptr const& other) noexcept : m_p(other.m_p) {
        if (m_p)
            m_p->AddRef();
    }
    com_ptr(com_ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    com_ptr& operator=(com_ptr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~com_ptr() { reset(); }

    // Takes a reference that the caller already holds.
    static com_ptr adopt(T* p) noexcept {
        com_ptr ptr;
        ptr.m_p = p;
        return ptr;
    }
    static com_ptr share(T* p) noexcept {
        if (p)
            p->AddRef();
        return adopt(p);
    }

    void reset() noexcept {
        if (auto* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() noexcept {
        reset();
        return &m_p;
    }

    template <class U> com_ptr<U> query(IID const& iid) const noexcept {
        com_ptr<U> other;
        if (m_p)
            m_p->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* m_p = nullptr;
};

// A string that WebView2 allocated with CoTaskMemAlloc.
struct co_string {
    LPWSTR text = nullptr;
    co_string() = default;
    co_string(co_string const&) = delete;
    co_string& operator=(co_string const&) = delete;
    ~co_string() { CoTaskMemFree(text); }
    LPWSTR* put() noexcept { return &text; }
};

template <class Interface, class Method> struct handler_base;

// COM interfaces have no destructor of their own: an object ends in its own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A handler object of one WebView2 callback interface around a function. The function's exceptions never
// reach the caller: COM callbacks must not throw.
template <class Interface, class A, class B>
struct handler_base<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(A, B)> : Interface {
    std::function<HRESULT(A, B)> body;
    IID const* iid = nullptr;
    std::atomic<ULONG> references{1};

    virtual ~handler_base() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, *iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG const left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(A a, B b) noexcept override {
        try {
            return body(a, b);
        } catch (...) {
            return E_FAIL;
        }
    }
};

#pragma GCC diagnostic pop

template <class Interface> using handler = handler_base<Interface, decltype(&Interface::Invoke)>;

// A new handler object, owned by the returned pointer.
template <class Interface, class F> com_ptr<Interface> make_handler(IID const& iid, F&& body) {
    auto* h = new handler<Interface>();
    h->body = std::forward<F>(body);
    h->iid = &iid;
    return com_ptr<Interface>::adopt(h);
}

std::wstring to_utf16(std::string_view text);
std::string to_utf8(std::wstring_view text);

// "CreateWindowExW failed: error 1400 (the message)": a native failure, named once, as a message.
std::string win32_failure(std::string_view call, DWORD code);
std::string hresult_failure(std::string_view call, HRESULT hr);

// Adds a handler object around `body` to one of the engine's events: `add` (named `name` in the failure) on
// `source`, which may be of an interface derived from the method's. The token is not kept: a handler lives as
// long as the web view or controller it was added to.
template <class Object, class Source, class Handler, class F>
result<> subscribe(Object* source,
                   HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                   std::string_view name, IID const& iid, F&& body) {
    auto handler = make_handler<Handler>(iid, std::forward<F>(body));
    EventRegistrationToken token{};
    HRESULT const hr = (source->*add)(handler.get(), &token);
    if (FAILED(hr))
        return fail(hresult_failure(name, hr));
    return {};
}

// The frame and place of a window, kept while it is full screen.
struct window_frame {
    LONG_PTR style = 0;
    WINDOWPLACEMENT placement{};
};

// A window with its web view; freed when the window is destroyed.
struct native_window {
    runtime* rt = nullptr;
    window_options options;
    // What every frame of every document runs first, as the core handed them; each new web view gets them.
    std::vector<std::string> document_start_scripts;
    HWND hwnd = nullptr;
    com_ptr<ICoreWebView2Controller> controller;
    com_ptr<ICoreWebView2> view;
    bool devtools_opened = false;
    std::shared_ptr<void> menus; // the menu bar and its keys (win_menus.cpp)
    // Which of the run's environments made the web view, and which of the window's web views it is: a report
    // of a web view that has since been replaced changes nothing (win_recovery.cpp).
    unsigned environment_generation = 0;
    unsigned webview_serial = 0;
    // The window is loading a page again after its top document's process failed; further reports of the
    // same hang wait until that document has committed.
    bool recovering = false;
    // How long the top document's renderer has not answered (win_recovery.cpp).
    hang_grace hang;
    // The top document's script dialogs (win_dialogs.cpp).
    dialog_limit dialogs;
    // Whether the player or the page has the window full screen (win_keys.cpp, win_page_rules.cpp), and
    // while it is, what the window was before.
    full_screen screen;
    std::optional<window_frame> before_full_screen;
    // The top document's navigation to a hook scheme, judged at its start (win_navigation.cpp).
    hook_navigation hook;
    // The latest top-level navigation that the hook let start, for the offline notice (win_network.cpp).
    UINT64 pending_navigation = 0;
    std::string pending_address;
};

// Reports the web view's top-level navigations to the core and shows the offline notice when one waits too
// long; added after the navigation handlers (win_network.cpp).
[[nodiscard]] result<> watch_top_loads(native_window& window);
// Follows the network list manager's connectivity for the run's windows, until unwatch_network(); on the
// user-interface thread, after COM is initialised.
void watch_network(runtime& rt);
void unwatch_network() noexcept;

// The window's state, or nullptr once the window is being destroyed (win_backend.cpp): what a handler that
// outlives the window finds.
native_window* live_window(HWND hwnd) noexcept;

// Runs `task` on the user-interface thread, from any thread; dropped when the loop has ended.
void post_to_ui(std::function<void()> task);

// The run's WebView2 environment, or nullptr outside a run.
ICoreWebView2Environment* environment() noexcept;

// An icon from 8-bit RGBA pixels, rows top to bottom (a 32-bit DIB with alpha); nullptr when the pixels do
// not fill exactly width x height, or the system refuses (win_backend.cpp).
HICON make_icon(rgba_image const& icon);

// The top-level navigation policies (win_navigation.cpp): the hook judges every top-level navigation and
// redirect, nothing opens a new window, downloads go to the download hook, and a failed load shows the
// failed-load page.
result<> watch_navigations(native_window& window);

// An address of the backend's own, which is never a document, not even for a moment (win_page_rules.cpp).
bool is_internal_address(url::url const& target);
// What the engine leaves to the host (win_page_rules.cpp): a frame's navigation to a hook scheme or to the
// channel is cancelled, the engine starts no system handler of an outside scheme, only a top document
// that the access rules give operations takes fullscreen, and script dialogs are the core's to decide and
// the window's to show (win_dialogs.cpp).
result<> keep_page_rules(native_window& window);

// Script dialogs (win_dialogs.cpp): the engine's own are off, and each dialog a page asks for is decided by
// the core's rules on the asking frame's address and shown as the platform's own dialog.
result<> decide_script_dialogs(native_window& window);

// Serves the built-in origin and the page channel to a new web view (win_channel.cpp).
result<> serve_webview(native_window& window);

// What the window does when a process of its web view fails (win_recovery.cpp): the top document's renderer
// that ends, or stays unresponsive past the core's grace, loads what the core says; a browser process's end
// gives the window a new web view.
result<> watch_process_failures(native_window& window);

// A menu made into an HMENU (win_menus.cpp): the commands of its items by id (the index plus one), the item
// bitmaps it shows and the keys of its items.
struct built_command {
    std::uint32_t rid;
    edit_action edit;
    bool enabled;
};
struct built_menu {
    HMENU menu = nullptr;
    std::vector<built_command> commands;
    std::vector<HBITMAP> bitmaps;
    std::vector<ACCEL> keys;
};
// A window's menu bar, a popup in a window, or a tray icon's menu, which shows no key texts (no key of a
// window reaches it) and no item icons.
enum class menu_form { bar, popup, tray };
built_menu build_menu(menu const& m, menu_form form);
// Destroys the menu and its bitmaps.
void free_menu(built_menu& built) noexcept;

// Menus (win_menus.cpp): a menu bar item's WM_COMMAND, true when it was one; the window's accelerator table
// for a message of the loop, true when it was a menu's key; the keys that the web view offers while it has
// the focus.
bool menu_command(native_window& window, WORD id);
bool translate_menu_keys(MSG& message);
result<> watch_menu_keys(native_window& window);

// The window's start as the core planned it and its state as the player leaves it (win_window_state.cpp):
// `place_as_planned` moves a new window to its remembered place and answers how it shows (maximised or not),
// `zoom_as_planned` zooms a new web view, `note_state_on_close` hands the core the state when the window
// closes.
int place_as_planned(native_window& window);
void zoom_as_planned(native_window& window);
void note_state_on_close(native_window& window);

// The window's own keys (win_keys.cpp): F11 makes the window full screen on its monitor and back, Escape
// leaves full screen. `is_window_key` says whether a key pressed now is one of them, `press_window_key` acts
// on it; `watch_window_keys` takes them from the web view while it has the focus, after the menus' keys.
bool is_window_key(native_window const& window, UINT key);
void press_window_key(native_window& window, UINT key);
result<> watch_window_keys(native_window& window);
// Does what the full-screen state answered: the page's element leaves full screen, the window takes the
// whole monitor or gets its frame and place back.
void apply_full_screen(native_window& window, full_screen::change const& change);

} // namespace fw::backend
