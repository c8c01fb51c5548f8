// The network comes and goes: a top-level load that waits too long shows the window's offline notice, and
// the notice tries again by itself when the network list manager reports connectivity back (offline_rule.hpp
// in the core decides; this file reports the web view's navigations and the system's connectivity).
#include "win_internal.hpp"

// The network list manager's identifiers are defined in this file alone.
#include <initguid.h>
#include <netlistmgr.h>
#include <ocidl.h>
#include <utility>

namespace fw::backend {

namespace {

constexpr UINT_PTR offline_timer = 0x4B0F;

runtime* monitored = nullptr;

void load_answer(native_window& win, std::string const& address) {
    if (!address.empty() && win.view)
        win.view->Navigate(to_utf16(address).c_str());
}

void CALLBACK load_overdue(HWND hwnd, UINT, UINT_PTR id, DWORD) noexcept {
    KillTimer(hwnd, id);
    try {
        if (native_window* w = live_window(hwnd))
            load_answer(*w, core::top_load_overdue(*w->rt, *w));
    } catch (...) {
    }
}

// What the user-interface thread does with a report of connectivity: each window asks the core.
void connectivity_changed_on_ui(bool available) {
    // The page's own requests need nothing here: Chromium's network stack fails them itself on a network
    // change (ERR_NETWORK_CHANGED), and drops the connections that the change left dead.
    if (monitored)
        for (native_window* win : core::open_windows(*monitored))
            load_answer(*win, core::connectivity_changed(*monitored, *win, available).load);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The sink of the network list manager's connectivity events. It lives in the watcher's multithreaded
// apartment, whose threads call it; the report goes to the user-interface thread.
struct connectivity_sink : INetworkListManagerEvents {
    std::atomic<ULONG> references{1};

    virtual ~connectivity_sink() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_INetworkListManagerEvents)) {
            *out = static_cast<INetworkListManagerEvents*>(this);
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
    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) noexcept override {
        try {
            // Internet access on either protocol; local access alone does not reach the game.
            bool const available =
                (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
            post_to_ui([available] { connectivity_changed_on_ui(available); });
        } catch (...) {
        }
        return S_OK;
    }
};

#pragma GCC diagnostic pop

// The watcher: a thread of its own in a multithreaded apartment holds the manager and its advised sink, so
// that no object or window of the network list manager lives on the user-interface thread, whose messages
// the loop hands to the framework's windows.
HANDLE watcher = nullptr;
HANDLE stop_watching = nullptr;

DWORD WINAPI watch_connectivity(LPVOID) noexcept {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 0;
    {
        com_ptr<INetworkListManager> manager;
        com_ptr<IConnectionPoint> connection;
        DWORD cookie = 0;
        // A system without the network list manager (or a COM server that refuses) is simply not watched:
        // the notice then waits for the player's Retry.
        if (SUCCEEDED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                       reinterpret_cast<void**>(manager.put()))) &&
            manager) {
            auto container = manager.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
            auto sink = com_ptr<INetworkListManagerEvents>::adopt(new connectivity_sink());
            if (container &&
                SUCCEEDED(container->FindConnectionPoint(IID_INetworkListManagerEvents, connection.put())) &&
                connection && FAILED(connection->Advise(sink.get(), &cookie)))
                connection.reset();
        }
        WaitForSingleObject(stop_watching, INFINITE);
        if (connection)
            connection->Unadvise(cookie);
    }
    CoUninitialize();
    return 0;
}

} // namespace

void watch_network(runtime& rt) {
    monitored = &rt;
    stop_watching = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_watching)
        watcher = CreateThread(nullptr, 0, &watch_connectivity, nullptr, 0, nullptr);
}

void unwatch_network() noexcept {
    if (watcher) {
        SetEvent(stop_watching);
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(std::exchange(watcher, nullptr));
    }
    if (stop_watching)
        CloseHandle(std::exchange(stop_watching, nullptr));
    monitored = nullptr;
}

result<> watch_top_loads(native_window& win) {
    ICoreWebView2* view = win.view.get();
    HWND const hwnd = win.hwnd;
    unsigned const serial = win.webview_serial;
    EventRegistrationToken token{};

    // Added after the navigation handlers: a navigation that the hook cancelled has not started.
    auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [hwnd, serial](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            native_window* w = live_window(hwnd);
            BOOL cancelled = FALSE;
            BOOL redirected = FALSE;
            co_string uri;
            UINT64 id = 0;
            if (!w || w->webview_serial != serial || FAILED(args->get_Cancel(&cancelled)) || cancelled ||
                FAILED(args->get_Uri(uri.put())) || !uri.text || FAILED(args->get_NavigationId(&id)))
                return S_OK;
            args->get_IsRedirected(&redirected);
            w->pending_navigation = id;
            w->pending_address = to_utf8(uri.text);
            if (redirected) {
                core::top_load_changed(*w->rt, *w, core::top_load::redirected, w->pending_address);
                return S_OK;
            }
            core::top_load_changed(*w->rt, *w, core::top_load::started, w->pending_address);
            SetTimer(hwnd, offline_timer, static_cast<UINT>(core::offline_patience.count()), &load_overdue);
            return S_OK;
        });
    HRESULT hr = view->add_NavigationStarting(starting.get(), &token);
    if (FAILED(hr))
        return fail(hresult_failure("add_NavigationStarting", hr));

    auto committed = make_handler<ICoreWebView2ContentLoadingEventHandler>(
        IID_ICoreWebView2ContentLoadingEventHandler,
        [hwnd, serial](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            native_window* w = live_window(hwnd);
            co_string source;
            if (!w || w->webview_serial != serial || FAILED(sender->get_Source(source.put())) || !source.text)
                return S_OK;
            KillTimer(hwnd, offline_timer);
            core::top_load_changed(*w->rt, *w, core::top_load::committed, to_utf8(source.text));
            return S_OK;
        });
    hr = view->add_ContentLoading(committed.get(), &token);
    if (FAILED(hr))
        return fail(hresult_failure("add_ContentLoading", hr));

    // A navigation that ends without a document (failed, or cancelled by a newer one) is no longer pending.
    auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        IID_ICoreWebView2NavigationCompletedEventHandler,
        [hwnd, serial](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            native_window* w = live_window(hwnd);
            BOOL succeeded = TRUE;
            UINT64 id = 0;
            if (!w || w->webview_serial != serial || FAILED(args->get_IsSuccess(&succeeded)) || succeeded ||
                FAILED(args->get_NavigationId(&id)) || id != w->pending_navigation)
                return S_OK;
            core::top_load_changed(*w->rt, *w, core::top_load::failed, w->pending_address);
            return S_OK;
        });
    hr = view->add_NavigationCompleted(completed.get(), &token);
    if (FAILED(hr))
        return fail(hresult_failure("add_NavigationCompleted", hr));
    return {};
}

} // namespace fw::backend
