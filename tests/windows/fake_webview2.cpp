// A stand-in for WebView2Loader.dll, for running the real program under wine where no WebView2 runtime can be
// had. Its CreateCoreWebView2EnvironmentWithOptions hands the program an environment, a controller and a web
// view of our own; once the program has loaded its start page, they play a scenario of engine events against
// the program's handlers, one step after the other, and write what the program did as JSON lines.
//
//   FAKE_WEBVIEW2_SCENARIO  a JSON array of steps:
//     {"navigate": URI, "redirects": [URI...], "error": STATUS}   a top-level navigation, as the engine runs
//     it; with "pending": true it never commits nor completes (a server that never answers)
//     {"wait_ms": N}                                             the next step comes N ms later
//     {"new_window": URI}                                        window.open or a link with a target
//     {"request": URI, "method": M, "origin": O, "body": TEXT}   a request that the page's document makes
//     {"burst": [REQUEST...], "wait": BOOL}                      requests all in flight at once; the next
//                                                                step waits for their answers unless false
//     {"download": URI}                                          a response that would be saved
//     {"close": true}                                            the player closes the window
//     {"inspect": true}                                          the window's facts, as the player sees them
//     {"dpi_changed": DPI, "rect": [L, T, R, B]}                 the window moved to a monitor of another DPI
//     {"process_failed": KIND, "times": N}                       ProcessFailed of KIND
//     (RENDER_PROCESS_EXITED,
//                                                                BROWSER_PROCESS_EXITED, ...), N times at
//                                                                once; after a browser process's end the next
//                                                                step waits for a new web view's first load
//     {"key": VK, "repeat": BOOL}                                a key pressed while the web view has the
//     focus
//     {"end_session": true}                                      the session ends (log off)
//     {"frame_navigate": URI}                                    a frame's navigation, as the engine runs it
//     {"navigate" or "frame_navigate": URI, "external": ORIGIN}  ... to a scheme that a system handler
//                                                                takes: once the navigation goes on, the
//                                                                engine asks LaunchingExternalUriScheme,
//                                                                ORIGIN initiating; nothing loads
//     {"fullscreen": BOOL}                                       the top document's element enters or leaves
//                                                                fullscreen
//     {"script_dialog": KIND, "uri": URI, "message": TEXT,      ScriptDialogOpening (alert, confirm, prompt,
//      "default": TEXT, "answer": "ok" or "cancel",             beforeunload) of the frame at URI (the top
//      "text": TEXT}                                            document's by default); a dialog that the
//                                                                program shows is answered as the player
//                                                                would, typing TEXT into a prompt's entry
//     {"process_failed": KIND, "times": N, "every_ms": M}        ... the N reports M milliseconds apart
//     {"zoom": FACTOR}                                           the player zooms the web view (Ctrl+Plus)
//     {"move": [X, Y, WIDTH, HEIGHT]}                            the player moves and sizes the window
//     (outer)
//     {"maximize": BOOL}                                         the player maximises the window, or restores
//                                                                it
//     {"minimize": true}                                         the player minimises the window
//   FAKE_WEBVIEW2_LOG       the JSON lines written
//   FAKE_WEBVIEW2_FAIL      a start that fails: "environment", "controller" or "script" (that completion
//                           reports E_FAIL), "old-runtime" (the web view is ICoreWebView2 alone) or
//                           "runtime-without-22" (the web view is ICoreWebView2 up to ICoreWebView2_21); or
//                           "renewed-environment", the environment made after a browser process's end
//   FAKE_WEBVIEW2_ENVIRONMENT_MS  the first environment comes that many milliseconds after it was asked for,
//                           as a runtime's browser process takes to start; an "environment-ready" line then
//                           says how many of the program's windows were showing by then
//
// Every launch that the program makes through the shell is a "launch" line, which says whether one of the
// fake's events or completions was being raised then (the program must launch from its own loop, never
// inside a handler).
//
// Every line carries "ms", the milliseconds since the process was created, for timing the program's start.
//
// Every interface starts as a table of stubs that report their slot, so that a call the fake does not answer
// shows in the log instead of crashing the program.
#define CINTERFACE
#include <WebView2.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <shlwapi.h>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

using json = nlohmann::json;

// --- The log -------------------------------------------------------------------------------------------

std::FILE* log_file = nullptr;

double ms_since_process_start() {
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimePreciseAsFileTime(&now);
    auto const ticks = [](FILETIME t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(now) - ticks(created)) / 1e4; // 100 ns ticks
}

void note(json event) {
    if (!log_file)
        return;
    event["ms"] = ms_since_process_start();
    std::string const line = event.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), log_file);
    std::fflush(log_file);
}

std::string narrow(LPCWSTR text) {
    if (!text || !*text)
        return {};
    int const length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.pop_back();
    return out;
}

std::wstring wide(std::string const& text) {
    if (text.empty())
        return {};
    int const length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), length);
    out.pop_back();
    return out;
}

// Strings handed out are the caller's to CoTaskMemFree, as WebView2's are.
HRESULT hand_out(std::wstring const& text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    std::size_t const bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out)
        return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

std::string read_stream(IStream* stream) {
    std::string bytes;
    if (!stream)
        return bytes;
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(stream->lpVtbl->Read(stream, buffer, sizeof buffer, &got)) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

// The start that fails (FAKE_WEBVIEW2_FAIL), and what a completion of `stage` reports.
std::string failing;

HRESULT outcome(std::string_view stage) {
    return failing == stage ? E_FAIL : S_OK;
}

// --- Objects and their tables --------------------------------------------------------------------------

std::vector<std::pair<void const*, char const*>>& table_names() {
    static std::vector<std::pair<void const*, char const*>> names;
    return names;
}

template <std::size_t Slot> HRESULT STDMETHODCALLTYPE unexpected(void* self) {
    void const* table = *static_cast<void const* const*>(self);
    char const* name = "?";
    for (auto const& [known, known_name] : table_names())
        if (known == table)
            name = known_name;
    note({{"event", "unexpected"}, {"interface", name}, {"slot", Slot}});
    return E_NOTIMPL;
}

constexpr std::size_t max_slots = 256;

template <std::size_t... Slots>
std::array<HRESULT(STDMETHODCALLTYPE*)(void*), max_slots> stubs_of(std::index_sequence<Slots...>) {
    return {&unexpected<Slots>...};
}

// An object's COM face is its first member, so that the interface pointer is the object's address.
template <class T, class Self> T& object_of(Self* self) {
    return *reinterpret_cast<T*>(self);
}

template <class T, class Self> HRESULT query(Self* self, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::span<IID const* const> known = T::interfaces;
    if constexpr (requires { T::versions_answered(); })
        known = known.first(T::versions_answered());
    if (!IsEqualIID(iid, IID_IUnknown) &&
        std::ranges::none_of(known, [&iid](IID const* each) { return IsEqualIID(iid, *each); }))
        return E_NOINTERFACE;
    ++object_of<T>(self).references;
    *out = self;
    return S_OK;
}

// A table whose every slot reports itself, with IUnknown answered for T, and `fill`'s methods over it; it
// lives as long as the process.
template <class T, class Table, class Fill> Table* make_table(char const* name, Fill fill) {
    static auto const stubs = stubs_of(std::make_index_sequence<max_slots>());
    static_assert(sizeof(Table) <= sizeof stubs, "more slots than stubs");
    auto* table = new Table;
    std::memcpy(static_cast<void*>(table), stubs.data(), sizeof(Table));
    table->QueryInterface = [](auto* self, REFIID iid, void** out) -> HRESULT {
        return query<T>(self, iid, out);
    };
    table->AddRef = [](auto* self) -> ULONG { return ++object_of<T>(self).references; };
    table->Release = [](auto* self) -> ULONG {
        ULONG const left = --object_of<T>(self).references;
        if (left == 0)
            delete &object_of<T>(self);
        return left;
    };
    fill(*table);
    table_names().emplace_back(table, name);
    return table;
}

// A property's methods over a field of the object; texts are handed out as WebView2 hands them out.
template <class T, class Field> T class_of(Field T::*);
template <auto Field> auto getter() {
    using T = decltype(class_of(Field));
    return [](auto* self, auto* out) -> HRESULT {
        auto const& value = object_of<T>(self).*Field;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::wstring>)
            return hand_out(value, out);
        else
            *out = value;
        return S_OK;
    };
}
template <auto Field> auto setter() {
    using T = decltype(class_of(Field));
    return [](auto* self, auto value) -> HRESULT {
        object_of<T>(self).*Field = value;
        return S_OK;
    };
}

// What every fake object has: its COM face, which must come first, and its references.
template <class Interface> struct com_object {
    Interface com;
    std::atomic<ULONG> references{1};
    Interface* face() { return &com; }
};

template <class T> void release(T* object) {
    if (object)
        object->com.lpVtbl->Release(&object->com);
}

// Hands out another reference to one of our objects, as the interface asked for.
template <class T, class Interface> HRESULT share(T* object, Interface** out) {
    ++object->references;
    *out = reinterpret_cast<Interface*>(object->face());
    return S_OK;
}

// The program's objects (its handlers): held while registered.
template <class Handler> Handler* hold(Handler* handler) {
    if (handler)
        handler->lpVtbl->AddRef(handler);
    return handler;
}

// --- Tasks ---------------------------------------------------------------------------------------------

// Engine events come later, on the user-interface thread, as WebView2's do: through the program's own loop.
constexpr UINT run_tasks = WM_APP + 77;
std::deque<std::function<void()>> tasks;
HWND task_window = nullptr;

LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != run_tasks)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    while (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
    }
    return 0;
}

void later(std::function<void()> task) {
    tasks.push_back(std::move(task));
    PostMessageW(task_window, run_tasks, 0, 0);
}

// One task at a time may wait for a timer.
std::function<void()> timed_task;

void CALLBACK run_timed_task(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    KillTimer(hwnd, id);
    if (auto task = std::exchange(timed_task, nullptr))
        later(std::move(task));
}

void after_ms(unsigned ms, std::function<void()> task) {
    if (ms == 0)
        return later(std::move(task));
    timed_task = std::move(task);
    SetTimer(task_window, 1, ms, &run_timed_task);
}

BOOL CALLBACK count_shown_window(HWND hwnd, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(hwnd))
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// The program's top-level windows that are showing.
int shown_windows() {
    int count = 0;
    EnumWindows(&count_shown_window, reinterpret_cast<LPARAM>(&count));
    return count;
}

// --- Event arguments -----------------------------------------------------------------------------------

struct fake_deferral : com_object<ICoreWebView2Deferral> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2Deferral};
    std::function<void()> completed;
    std::function<bool()> answered_yet;
    fake_deferral() {
        static auto* table =
            make_table<fake_deferral, ICoreWebView2DeferralVtbl>("ICoreWebView2Deferral", [](auto& t) {
                t.Complete = [](auto* self) -> HRESULT {
                    auto& deferral = object_of<fake_deferral>(self);
                    auto done = std::exchange(deferral.completed, nullptr);
                    if (!done) {
                        note({{"event", "completed-twice"}});
                        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
                    }
                    // The engine sends what the event holds when the deferral completes: a response set
                    // after it is never sent.
                    if (deferral.answered_yet && !deferral.answered_yet())
                        note({{"event", "completed-before-response"}});
                    later(std::move(done));
                    return S_OK;
                };
            });
        com.lpVtbl = table;
    }
};

struct fake_navigation_starting : com_object<ICoreWebView2NavigationStartingEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2NavigationStartingEventArgs};
    std::wstring uri;
    BOOL redirected = FALSE;
    BOOL cancel = FALSE;
    UINT64 id = 0;
    fake_navigation_starting() {
        static auto* table =
            make_table<fake_navigation_starting, ICoreWebView2NavigationStartingEventArgsVtbl>(
                "ICoreWebView2NavigationStartingEventArgs", [](auto& t) {
                    t.get_Uri = getter<&fake_navigation_starting::uri>();
                    t.get_IsRedirected = getter<&fake_navigation_starting::redirected>();
                    t.get_IsUserInitiated = [](auto*, BOOL* out) -> HRESULT {
                        *out = TRUE;
                        return S_OK;
                    };
                    t.get_Cancel = getter<&fake_navigation_starting::cancel>();
                    t.put_Cancel = setter<&fake_navigation_starting::cancel>();
                    t.get_NavigationId = getter<&fake_navigation_starting::id>();
                });
        com.lpVtbl = table;
    }
};

struct fake_launching_external : com_object<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs};
    std::wstring uri;
    std::wstring origin;
    BOOL cancel = FALSE;
    fake_launching_external() {
        static auto* table =
            make_table<fake_launching_external, ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl>(
                "ICoreWebView2LaunchingExternalUriSchemeEventArgs", [](auto& t) {
                    t.get_Uri = getter<&fake_launching_external::uri>();
                    t.get_InitiatingOrigin = getter<&fake_launching_external::origin>();
                    t.get_IsUserInitiated = [](auto*, BOOL* out) -> HRESULT {
                        *out = TRUE;
                        return S_OK;
                    };
                    t.get_Cancel = getter<&fake_launching_external::cancel>();
                    t.put_Cancel = setter<&fake_launching_external::cancel>();
                });
        com.lpVtbl = table;
    }
};

struct fake_content_loading : com_object<ICoreWebView2ContentLoadingEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2ContentLoadingEventArgs};
    UINT64 id = 0;
    fake_content_loading() {
        static auto* table = make_table<fake_content_loading, ICoreWebView2ContentLoadingEventArgsVtbl>(
            "ICoreWebView2ContentLoadingEventArgs", [](auto& t) {
                t.get_IsErrorPage = [](auto*, BOOL* out) -> HRESULT {
                    *out = FALSE;
                    return S_OK;
                };
                t.get_NavigationId = getter<&fake_content_loading::id>();
            });
        com.lpVtbl = table;
    }
};

struct fake_navigation_completed : com_object<ICoreWebView2NavigationCompletedEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2NavigationCompletedEventArgs};
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 id = 0;
    fake_navigation_completed() {
        static auto* table =
            make_table<fake_navigation_completed, ICoreWebView2NavigationCompletedEventArgsVtbl>(
                "ICoreWebView2NavigationCompletedEventArgs", [](auto& t) {
                    t.get_IsSuccess = getter<&fake_navigation_completed::success>();
                    t.get_WebErrorStatus = getter<&fake_navigation_completed::status>();
                    t.get_NavigationId = getter<&fake_navigation_completed::id>();
                });
        com.lpVtbl = table;
    }
};

struct fake_new_window : com_object<ICoreWebView2NewWindowRequestedEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2NewWindowRequestedEventArgs};
    std::wstring uri;
    BOOL handled = FALSE;
    bool given_window = false;
    fake_new_window() {
        static auto* table = make_table<fake_new_window, ICoreWebView2NewWindowRequestedEventArgsVtbl>(
            "ICoreWebView2NewWindowRequestedEventArgs", [](auto& t) {
                t.get_Uri = getter<&fake_new_window::uri>();
                t.get_IsUserInitiated = [](auto*, BOOL* out) -> HRESULT {
                    *out = TRUE;
                    return S_OK;
                };
                t.get_Handled = getter<&fake_new_window::handled>();
                t.put_Handled = setter<&fake_new_window::handled>();
                t.put_NewWindow = [](auto* self, ICoreWebView2* window) -> HRESULT {
                    object_of<fake_new_window>(self).given_window = window != nullptr;
                    return S_OK;
                };
            });
        com.lpVtbl = table;
    }
};

struct fake_download_operation : com_object<ICoreWebView2DownloadOperation> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2DownloadOperation};
    std::wstring uri;
    fake_download_operation() {
        static auto* table = make_table<fake_download_operation, ICoreWebView2DownloadOperationVtbl>(
            "ICoreWebView2DownloadOperation",
            [](auto& t) { t.get_Uri = getter<&fake_download_operation::uri>(); });
        com.lpVtbl = table;
    }
};

struct fake_download_starting : com_object<ICoreWebView2DownloadStartingEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2DownloadStartingEventArgs};
    fake_download_operation* operation = new fake_download_operation;
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    std::optional<std::string> path;
    ~fake_download_starting() { release(operation); }
    fake_download_starting() {
        static auto* table = make_table<fake_download_starting, ICoreWebView2DownloadStartingEventArgsVtbl>(
            "ICoreWebView2DownloadStartingEventArgs", [](auto& t) {
                t.get_DownloadOperation = [](auto* self, ICoreWebView2DownloadOperation** out) -> HRESULT {
                    return share(object_of<fake_download_starting>(self).operation, out);
                };
                t.get_Cancel = getter<&fake_download_starting::cancel>();
                t.put_Cancel = setter<&fake_download_starting::cancel>();
                t.get_Handled = getter<&fake_download_starting::handled>();
                t.put_Handled = setter<&fake_download_starting::handled>();
                t.put_ResultFilePath = [](auto* self, LPCWSTR value) -> HRESULT {
                    object_of<fake_download_starting>(self).path = narrow(value);
                    return S_OK;
                };
            });
        com.lpVtbl = table;
    }
};

struct fake_process_failed : com_object<ICoreWebView2ProcessFailedEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2ProcessFailedEventArgs};
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    fake_process_failed() {
        static auto* table = make_table<fake_process_failed, ICoreWebView2ProcessFailedEventArgsVtbl>(
            "ICoreWebView2ProcessFailedEventArgs",
            [](auto& t) { t.get_ProcessFailedKind = getter<&fake_process_failed::kind>(); });
        com.lpVtbl = table;
    }
};

struct fake_script_dialog : com_object<ICoreWebView2ScriptDialogOpeningEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2ScriptDialogOpeningEventArgs};
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    std::wstring uri;
    std::wstring message;
    std::wstring default_text;
    std::wstring result_text;
    bool accepted = false;
    bool deferred = false;
    bool completed = false;
    std::function<void()> on_completed;
    fake_script_dialog() {
        static auto* table = make_table<fake_script_dialog, ICoreWebView2ScriptDialogOpeningEventArgsVtbl>(
            "ICoreWebView2ScriptDialogOpeningEventArgs", [](auto& t) {
                t.get_Uri = getter<&fake_script_dialog::uri>();
                t.get_Kind = getter<&fake_script_dialog::kind>();
                t.get_Message = getter<&fake_script_dialog::message>();
                t.get_DefaultText = getter<&fake_script_dialog::default_text>();
                t.get_ResultText = getter<&fake_script_dialog::result_text>();
                t.put_ResultText = [](auto* self, LPCWSTR text) -> HRESULT {
                    object_of<fake_script_dialog>(self).result_text = text ? text : L"";
                    return S_OK;
                };
                t.Accept = [](auto* self) -> HRESULT {
                    object_of<fake_script_dialog>(self).accepted = true;
                    return S_OK;
                };
                t.GetDeferral = [](auto* self, ICoreWebView2Deferral** out) -> HRESULT {
                    auto& args = object_of<fake_script_dialog>(self);
                    if (args.deferred)
                        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
                    args.deferred = true;
                    auto* deferral = new fake_deferral;
                    ++args.references;
                    deferral->completed = [&args] {
                        args.completed = true;
                        if (args.on_completed)
                            std::exchange(args.on_completed, nullptr)();
                        release(&args);
                    };
                    *out = deferral->face();
                    return S_OK;
                };
            });
        com.lpVtbl = table;
    }
};

struct fake_key_pressed : com_object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs};
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    UINT key = 0;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    BOOL handled = FALSE;
    fake_key_pressed() {
        static auto* table = make_table<fake_key_pressed, ICoreWebView2AcceleratorKeyPressedEventArgsVtbl>(
            "ICoreWebView2AcceleratorKeyPressedEventArgs", [](auto& t) {
                t.get_KeyEventKind = getter<&fake_key_pressed::kind>();
                t.get_VirtualKey = getter<&fake_key_pressed::key>();
                t.get_PhysicalKeyStatus = getter<&fake_key_pressed::status>();
                t.get_Handled = getter<&fake_key_pressed::handled>();
                t.put_Handled = setter<&fake_key_pressed::handled>();
            });
        com.lpVtbl = table;
    }
};

struct fake_request_headers : com_object<ICoreWebView2HttpRequestHeaders> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2HttpRequestHeaders};
    std::vector<std::pair<std::wstring, std::wstring>> fields;
    std::wstring const* find(LPCWSTR name) const {
        for (auto const& [field, value] : fields)
            if (name && _wcsicmp(field.c_str(), name) == 0)
                return &value;
        return nullptr;
    }
    fake_request_headers() {
        static auto* table = make_table<fake_request_headers, ICoreWebView2HttpRequestHeadersVtbl>(
            "ICoreWebView2HttpRequestHeaders", [](auto& t) {
                t.GetHeader = [](auto* self, LPCWSTR name, LPWSTR* out) -> HRESULT {
                    std::wstring const* value = object_of<fake_request_headers>(self).find(name);
                    return value ? hand_out(*value, out) : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
                };
                t.Contains = [](auto* self, LPCWSTR name, BOOL* out) -> HRESULT {
                    *out = object_of<fake_request_headers>(self).find(name) != nullptr;
                    return S_OK;
                };
            });
        com.lpVtbl = table;
    }
};

struct fake_request : com_object<ICoreWebView2WebResourceRequest> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2WebResourceRequest};
    std::wstring uri;
    std::wstring method = L"GET";
    std::optional<std::string> body;
    fake_request_headers* headers = new fake_request_headers;
    ~fake_request() { release(headers); }
    fake_request() {
        static auto* table = make_table<fake_request, ICoreWebView2WebResourceRequestVtbl>(
            "ICoreWebView2WebResourceRequest", [](auto& t) {
                t.get_Uri = getter<&fake_request::uri>();
                t.get_Method = getter<&fake_request::method>();
                t.get_Content = [](auto* self, IStream** out) -> HRESULT {
                    auto const& content = object_of<fake_request>(self).body;
                    *out = content ? SHCreateMemStream(reinterpret_cast<BYTE const*>(content->data()),
                                                       static_cast<UINT>(content->size()))
                                   : nullptr;
                    return S_OK;
                };
                t.get_Headers = [](auto* self, ICoreWebView2HttpRequestHeaders** out) -> HRESULT {
                    return share(object_of<fake_request>(self).headers, out);
                };
            });
        com.lpVtbl = table;
    }
};

// A response that the program made with the environment; what it holds is read when it is made.
struct fake_response : com_object<ICoreWebView2WebResourceResponse> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2WebResourceResponse};
    int status = 0;
    std::string reason;
    std::string headers;
    std::string body;
    fake_response() {
        static auto* table = make_table<fake_response, ICoreWebView2WebResourceResponseVtbl>(
            "ICoreWebView2WebResourceResponse",
            [](auto& t) { t.get_StatusCode = getter<&fake_response::status>(); });
        com.lpVtbl = table;
    }
};

struct fake_resource_requested : com_object<ICoreWebView2WebResourceRequestedEventArgs> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2WebResourceRequestedEventArgs};
    fake_request* request = new fake_request;
    fake_response* response = nullptr;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    bool deferred = false;
    std::function<void()> answered;
    ~fake_resource_requested() {
        release(request);
        release(response);
    }
    fake_resource_requested() {
        static auto* table =
            make_table<fake_resource_requested, ICoreWebView2WebResourceRequestedEventArgsVtbl>(
                "ICoreWebView2WebResourceRequestedEventArgs", [](auto& t) {
                    t.get_Request = [](auto* self, ICoreWebView2WebResourceRequest** out) -> HRESULT {
                        return share(object_of<fake_resource_requested>(self).request, out);
                    };
                    t.put_Response = [](auto* self, ICoreWebView2WebResourceResponse* given) -> HRESULT {
                        auto& args = object_of<fake_resource_requested>(self);
                        release(args.response);
                        args.response = given ? &object_of<fake_response>(given) : nullptr;
                        if (args.response)
                            ++args.response->references;
                        return S_OK;
                    };
                    t.get_ResourceContext = [](auto* self,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
                        *out = object_of<fake_resource_requested>(self).context;
                        return S_OK;
                    };
                    t.GetDeferral = [](auto* self, ICoreWebView2Deferral** out) -> HRESULT {
                        auto& args = object_of<fake_resource_requested>(self);
                        if (args.deferred)
                            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
                        args.deferred = true;
                        auto* deferral = new fake_deferral;
                        ++args.references;
                        deferral->answered_yet = [&args] { return args.response != nullptr; };
                        deferral->completed = [&args] {
                            if (args.answered)
                                std::exchange(args.answered, nullptr)();
                            release(&args);
                        };
                        *out = deferral->face();
                        return S_OK;
                    };
                });
        com.lpVtbl = table;
    }
};

// --- The environment, the controller and the web view --------------------------------------------------

// How deep the fake is in raising its events and completions: the program's handlers run inside.
int raising = 0;

struct raising_event {
    raising_event() { ++raising; }
    ~raising_event() { --raising; }
    raising_event(raising_event const&) = delete;
    raising_event& operator=(raising_event const&) = delete;
};

template <class Handler> struct registered {
    std::vector<Handler*> handlers;
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token)
            return E_POINTER;
        handlers.push_back(hold(handler));
        token->value = static_cast<INT64>(handlers.size());
        return S_OK;
    }
    // A handler may close the object, and so remove every handler, while it runs.
    template <class Sender, class Args> void raise(Sender* sender, Args* args) {
        std::vector<Handler*> const now = handlers;
        for (Handler* handler : now)
            hold(handler);
        {
            raising_event const inside;
            for (Handler* handler : now)
                handler->lpVtbl->Invoke(handler, sender, args);
        }
        for (Handler* handler : now)
            handler->lpVtbl->Release(handler);
    }
    void clear() {
        for (Handler* handler : std::exchange(handlers, {}))
            handler->lpVtbl->Release(handler);
    }
};

struct fake_view;
struct fake_controller;
fake_view* the_view = nullptr;
fake_controller* the_controller = nullptr;
json scenario = json::array();
std::size_t next_step = 0;
HWND parent_window = nullptr;

void play_next_step();
void load(std::wstring uri, std::vector<std::wstring> redirects,
          std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> error,
          std::optional<std::wstring> external_origin = std::nullopt, bool pending = false);

// The web view's settings: only whether the engine shows script dialogs of its own.
struct fake_settings : com_object<ICoreWebView2Settings> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2Settings};
    BOOL default_dialogs = TRUE;
    fake_settings() {
        static auto* table =
            make_table<fake_settings, ICoreWebView2SettingsVtbl>("ICoreWebView2Settings", [](auto& t) {
                t.get_AreDefaultScriptDialogsEnabled = getter<&fake_settings::default_dialogs>();
                t.put_AreDefaultScriptDialogsEnabled = setter<&fake_settings::default_dialogs>();
            });
        com.lpVtbl = table;
    }
};

// The web view's interfaces up to ICoreWebView2_22, all in one table: each version extends the one before.
struct fake_view : com_object<ICoreWebView2_22> {
    static constexpr IID const* interfaces[] = {
        &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
        &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
        &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
        &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
        &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
        &IID_ICoreWebView2_21, &IID_ICoreWebView2_22};
    // An old runtime's web view is ICoreWebView2 alone; one without ICoreWebView2_22 has all before it.
    static std::size_t versions_answered() {
        if (failing == "old-runtime")
            return 1;
        return failing == "runtime-without-22" ? std::size(interfaces) - 1 : std::size(interfaces);
    }
    std::wstring source = L"about:blank";
    std::vector<std::wstring> filters;
    UINT64 navigations = 0;
    BOOL fullscreen = FALSE;
    fake_settings* settings = new fake_settings;
    bool scenario_started = false;
    registered<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    registered<ICoreWebView2ContentLoadingEventHandler> content_loading;
    registered<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    registered<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
    registered<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
    registered<ICoreWebView2DownloadStartingEventHandler> download_starting;
    registered<ICoreWebView2ProcessFailedEventHandler> process_failed;
    registered<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
    registered<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_changed;
    registered<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launching_external;
    registered<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening;

    ~fake_view() { release(settings); }

    ICoreWebView2* sender() { return reinterpret_cast<ICoreWebView2*>(&com); }

    bool filtered(std::wstring const& uri) const {
        for (auto const& filter : filters) {
            std::wstring_view const prefix = std::wstring_view(filter).substr(0, filter.find(L'*'));
            if (filter.ends_with(L'*') ? uri.starts_with(prefix) : uri == filter)
                return true;
        }
        return false;
    }

    void close() {
        navigation_starting.clear();
        content_loading.clear();
        navigation_completed.clear();
        new_window_requested.clear();
        resource_requested.clear();
        download_starting.clear();
        process_failed.clear();
        frame_navigation_starting.clear();
        fullscreen_changed.clear();
        launching_external.clear();
        script_dialog_opening.clear();
    }

    fake_view() {
        static auto* table = make_table<fake_view, ICoreWebView2_22Vtbl>("ICoreWebView2_22", [](auto& t) {
            t.add_NavigationStarting = [](auto* self, ICoreWebView2NavigationStartingEventHandler* handler,
                                          EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).navigation_starting.add(handler, token);
            };
            t.add_ContentLoading = [](auto* self, ICoreWebView2ContentLoadingEventHandler* handler,
                                      EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).content_loading.add(handler, token);
            };
            t.add_NavigationCompleted = [](auto* self, ICoreWebView2NavigationCompletedEventHandler* handler,
                                           EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).navigation_completed.add(handler, token);
            };
            t.add_NewWindowRequested = [](auto* self, ICoreWebView2NewWindowRequestedEventHandler* handler,
                                          EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).new_window_requested.add(handler, token);
            };
            t.add_WebResourceRequested = [](auto* self,
                                            ICoreWebView2WebResourceRequestedEventHandler* handler,
                                            EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).resource_requested.add(handler, token);
            };
            t.add_DownloadStarting = [](auto* self, ICoreWebView2DownloadStartingEventHandler* handler,
                                        EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).download_starting.add(handler, token);
            };
            t.add_ProcessFailed = [](auto* self, ICoreWebView2ProcessFailedEventHandler* handler,
                                     EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).process_failed.add(handler, token);
            };
            t.add_FrameNavigationStarting = [](auto* self,
                                               ICoreWebView2NavigationStartingEventHandler* handler,
                                               EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).frame_navigation_starting.add(handler, token);
            };
            t.add_ContainsFullScreenElementChanged =
                [](auto* self, ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                   EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).fullscreen_changed.add(handler, token);
            };
            t.get_ContainsFullScreenElement = getter<&fake_view::fullscreen>();
            t.add_ScriptDialogOpening = [](auto* self, ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                           EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).script_dialog_opening.add(handler, token);
            };
            t.get_Settings = [](auto* self, ICoreWebView2Settings** out) -> HRESULT {
                return share(object_of<fake_view>(self).settings, out);
            };
            t.add_LaunchingExternalUriScheme =
                [](auto* self, ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler,
                   EventRegistrationToken* token) -> HRESULT {
                return object_of<fake_view>(self).launching_external.add(handler, token);
            };
            t.AddWebResourceRequestedFilter = [](auto* self, LPCWSTR uri,
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
                note({{"event", "filter"}, {"uri", narrow(uri)}, {"context", context}});
                object_of<fake_view>(self).filters.emplace_back(uri);
                return S_OK;
            };
            t.AddWebResourceRequestedFilterWithRequestSourceKinds =
                [](auto* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) -> HRESULT {
                note({{"event", "filter"},
                      {"uri", narrow(uri)},
                      {"context", context},
                      {"source_kinds", kinds}});
                object_of<fake_view>(self).filters.emplace_back(uri);
                return S_OK;
            };
            t.AddScriptToExecuteOnDocumentCreated =
                [](auto*, LPCWSTR script,
                   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
                note({{"event", "add-script"}, {"script", narrow(script)}});
                hold(handler);
                later([handler] {
                    raising_event const inside;
                    handler->lpVtbl->Invoke(handler, outcome("script"), L"script");
                    handler->lpVtbl->Release(handler);
                });
                return S_OK;
            };
            t.ExecuteScript = [](auto*, LPCWSTR script,
                                 ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
                note({{"event", "execute-script"}, {"script", narrow(script)}});
                if (hold(handler))
                    later([handler] {
                        raising_event const inside;
                        handler->lpVtbl->Invoke(handler, S_OK, L"null");
                        handler->lpVtbl->Release(handler);
                    });
                return S_OK;
            };
            t.Navigate = [](auto* self, LPCWSTR uri) -> HRESULT {
                note({{"event", "navigate"}, {"uri", narrow(uri)}});
                auto& view = object_of<fake_view>(self);
                later([target = std::wstring(uri)] { load(target, {}, std::nullopt); });
                // The scenario begins once the start page has loaded.
                if (!std::exchange(view.scenario_started, true))
                    later(&play_next_step);
                return S_OK;
            };
            t.get_Source = getter<&fake_view::source>();
        });
        com.lpVtbl = table;
    }
};

struct fake_controller : com_object<ICoreWebView2Controller> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2Controller};
    fake_view* view = new fake_view;
    double zoom = 1;
    registered<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed;
    ~fake_controller() { release(view); }
    fake_controller() {
        static auto* table =
            make_table<fake_controller, ICoreWebView2ControllerVtbl>("ICoreWebView2Controller", [](auto& t) {
                t.get_CoreWebView2 = [](auto* self, ICoreWebView2** out) -> HRESULT {
                    return share(object_of<fake_controller>(self).view, out);
                };
                t.put_Bounds = [](auto*, RECT bounds) -> HRESULT {
                    note({{"event", "bounds"},
                          {"width", bounds.right - bounds.left},
                          {"height", bounds.bottom - bounds.top}});
                    return S_OK;
                };
                t.MoveFocus = [](auto*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT { return S_OK; };
                t.get_ZoomFactor = [](auto* self, double* out) -> HRESULT {
                    if (!out)
                        return E_POINTER;
                    *out = object_of<fake_controller>(self).zoom;
                    return S_OK;
                };
                t.put_ZoomFactor = [](auto* self, double factor) -> HRESULT {
                    note({{"event", "zoom"}, {"factor", factor}});
                    object_of<fake_controller>(self).zoom = factor;
                    return S_OK;
                };
                t.add_AcceleratorKeyPressed = [](auto* self,
                                                 ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                 EventRegistrationToken* token) -> HRESULT {
                    return object_of<fake_controller>(self).accelerator_key_pressed.add(handler, token);
                };
                t.Close = [](auto* self) -> HRESULT {
                    note({{"event", "close"}});
                    auto& controller = object_of<fake_controller>(self);
                    controller.accelerator_key_pressed.clear();
                    controller.view->close();
                    if (the_view == controller.view)
                        the_view = nullptr;
                    if (the_controller == &controller)
                        the_controller = nullptr;
                    return S_OK;
                };
            });
        com.lpVtbl = table;
    }
};

struct fake_environment : com_object<ICoreWebView2Environment> {
    static constexpr IID const* interfaces[] = {&IID_ICoreWebView2Environment};
    fake_environment() {
        static auto* table = make_table<fake_environment, ICoreWebView2EnvironmentVtbl>(
            "ICoreWebView2Environment", [](auto& t) {
                t.CreateCoreWebView2Controller =
                    [](auto*, HWND parent,
                       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
                    if (!handler)
                        return E_POINTER;
                    parent_window = parent;
                    hold(handler);
                    later([handler] {
                        auto* controller = new fake_controller;
                        the_view = controller->view;
                        the_controller = controller;
                        HRESULT const hr = outcome("controller");
                        raising_event const inside;
                        handler->lpVtbl->Invoke(handler, hr, SUCCEEDED(hr) ? controller->face() : nullptr);
                        handler->lpVtbl->Release(handler);
                        release(controller);
                    });
                    return S_OK;
                };
                t.CreateWebResourceResponse = [](auto*, IStream* content, int status, LPCWSTR reason,
                                                 LPCWSTR headers,
                                                 ICoreWebView2WebResourceResponse** out) -> HRESULT {
                    auto* response = new fake_response;
                    response->status = status;
                    response->reason = narrow(reason);
                    response->headers = narrow(headers);
                    response->body = read_stream(content);
                    *out = response->face();
                    return S_OK;
                };
            });
        com.lpVtbl = table;
    }
};

// --- The program's launches ---------------------------------------------------------------------------

// The shell may run a message loop of its own while it starts a handler, so the program must never launch
// from inside an engine event's handler. Its ShellExecuteW goes through here, in its import table, and every
// launch is written with whether one of the fake's events was being raised.
using shell_execute_function = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
shell_execute_function shell_execute = nullptr;

HINSTANCE WINAPI watched_shell_execute(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                       LPCWSTR folder, INT show) {
    note({{"event", "launch"}, {"uri", narrow(file)}, {"inside_event", raising > 0}});
    return shell_execute(hwnd, verb, file, parameters, folder, show);
}

void watch_launches() {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto const* const dos = reinterpret_cast<IMAGE_DOS_HEADER const*>(base);
    auto const* const headers = reinterpret_cast<IMAGE_NT_HEADERS const*>(base + dos->e_lfanew);
    auto const& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return;
    for (auto const* library =
             reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR const*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<char const*>(base + library->Name), "shell32.dll") != 0)
            continue;
        auto const* name = reinterpret_cast<IMAGE_THUNK_DATA const*>(base + library->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            auto const* import = reinterpret_cast<IMAGE_IMPORT_BY_NAME const*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char const*>(import->Name), "ShellExecuteW") != 0)
                continue;
            DWORD was = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &was))
                return;
            shell_execute = reinterpret_cast<shell_execute_function>(slot->u1.Function);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&watched_shell_execute);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, was, &was);
            return;
        }
    }
}

// --- The scenario --------------------------------------------------------------------------------------

json header_fields(std::string const& text) {
    json fields = json::object();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string const line = text.substr(start, end - start);
        if (auto colon = line.find(": "); colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(colon + 2);
        else
            fields[line] = nullptr;
        start = end + 2;
    }
    return fields;
}

// A request of the page's document, as the engine raises it; `done` runs once the program answered it.
void request(fake_view& view, json const& step, std::function<void()> done) {
    std::wstring const uri = wide(step.at("request").get<std::string>());
    if (!view.filtered(uri)) {
        note({{"event", "unfiltered"}, {"uri", narrow(uri.c_str())}});
        done();
        return;
    }
    auto* args = new fake_resource_requested;
    args->request->uri = uri;
    args->request->method = wide(step.value("method", "GET"));
    if (step.contains("body"))
        args->request->body = step.at("body").get<std::string>();
    if (step.contains("origin") && step.at("origin").is_string())
        args->request->headers->fields.emplace_back(L"Origin", wide(step.at("origin").get<std::string>()));
    if (step.value("method", "GET") != "GET")
        args->context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    args->answered = [args, done = std::move(done)] {
        json event = {{"event", "response"}, {"uri", narrow(args->request->uri.c_str())}};
        if (fake_response const* response = args->response) {
            event["status"] = response->status;
            event["reason"] = response->reason;
            event["headers"] = header_fields(response->headers);
            event["body"] = response->body;
        } else {
            event["status"] = nullptr;
        }
        note(event);
        done();
    };
    view.resource_requested.raise(view.sender(), args->face());
    // Unless the program took a deferral, its answer is what the event left.
    if (!args->deferred && args->answered)
        std::exchange(args->answered, nullptr)();
    release(args);
}

// The engine's question before it starts a system handler (its own dialog, or the launch itself) for a
// navigation that went on to a scheme it cannot show.
void launch_external(fake_view& view, std::wstring const& uri, std::wstring const& origin) {
    auto* args = new fake_launching_external;
    args->uri = uri;
    args->origin = origin;
    view.launching_external.raise(view.sender(), args->face());
    note({{"event", "launching-external"},
          {"uri", narrow(uri.c_str())},
          {"origin", narrow(origin.c_str())},
          {"cancel", args->cancel != FALSE}});
    release(args);
}

// One top-level navigation as the engine runs it: NavigationStarting for the target and again for each
// redirect, the document's request where a filter names it, ContentLoading, NavigationCompleted. A target
// that a system handler takes loads nothing: the document stays.
void load(std::wstring uri, std::vector<std::wstring> redirects,
          std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> error, std::optional<std::wstring> external_origin,
          bool pending) {
    fake_view* view = the_view;
    if (!view)
        return;
    UINT64 const id = ++view->navigations;
    auto complete = [view, id](BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        auto* completed = new fake_navigation_completed;
        completed->success = success;
        completed->status = status;
        completed->id = id;
        view->navigation_completed.raise(view->sender(), completed->face());
        release(completed);
    };
    redirects.insert(redirects.begin(), uri);
    for (std::size_t i = 0; i < redirects.size(); ++i) {
        auto* starting = new fake_navigation_starting;
        starting->uri = redirects[i];
        starting->redirected = i > 0;
        starting->id = id;
        view->navigation_starting.raise(view->sender(), starting->face());
        bool const cancelled = starting->cancel;
        note({{"event", "navigation-starting"},
              {"uri", narrow(redirects[i].c_str())},
              {"redirected", i > 0},
              {"cancel", cancelled}});
        release(starting);
        if (cancelled) {
            complete(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            return;
        }
    }
    uri = redirects.back();
    // A server or a network that never answers: the navigation neither commits nor completes.
    if (pending)
        return;
    if (external_origin) {
        launch_external(*view, uri, *external_origin);
        return;
    }
    view->source = uri;
    if (error) {
        complete(FALSE, *error);
        return;
    }
    if (view->filtered(uri))
        request(*view, {{"request", narrow(uri.c_str())}}, [] {});
    auto* loading = new fake_content_loading;
    loading->id = id;
    view->content_loading.raise(view->sender(), loading->face());
    release(loading);
    complete(TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
}

COREWEBVIEW2_PROCESS_FAILED_KIND process_failed_kind(std::string const& name) {
    static std::pair<char const*, COREWEBVIEW2_PROCESS_FAILED_KIND> const names[] = {
        {"BROWSER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
        {"RENDER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
        {"RENDER_PROCESS_UNRESPONSIVE", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
        {"FRAME_RENDER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
        {"GPU_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
        {"UTILITY_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
    };
    for (auto const& [known, kind] : names)
        if (name == known)
            return kind;
    return COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
}

std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> error_status(json const& step) {
    static std::pair<char const*, COREWEBVIEW2_WEB_ERROR_STATUS> const names[] = {
        {"DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
        {"HOST_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
        {"CERTIFICATE_EXPIRED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
        {"OPERATION_CANCELED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
        {"CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
    };
    if (!step.contains("error"))
        return std::nullopt;
    for (auto const& [name, status] : names)
        if (step.at("error") == name)
            return status;
    return COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
}

// The window icon's pixels as RGBA bytes in hexadecimal, rows top to bottom.
json icon_pixels(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return nullptr;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bgra(static_cast<std::size_t>(bitmap.bmWidth) *
                                    static_cast<std::size_t>(bitmap.bmHeight) * 4);
    HDC screen = GetDC(nullptr);
    int const rows = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), bgra.data(),
                               &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != bitmap.bmHeight)
        return nullptr;
    static char const digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < bgra.size(); i += 4)
        for (std::size_t channel : {i + 2, i + 1, i, i + 3}) {
            hex += digits[bgra[channel] >> 4];
            hex += digits[bgra[channel] & 15];
        }
    return {{"width", bitmap.bmWidth}, {"height", bitmap.bmHeight}, {"rgba", hex}};
}

json window_facts(HWND hwnd) {
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    RECT client{};
    RECT outer{};
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &outer);
    MINMAXINFO limits{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    auto const style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    return {{"event", "window"},
            {"title", narrow(title)},
            {"normal_frame", (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW},
            {"visible", IsWindowVisible(hwnd) != FALSE},
            {"dpi", GetDpiForWindow(hwnd)},
            {"client", {client.right - client.left, client.bottom - client.top}},
            {"outer", {outer.right - outer.left, outer.bottom - outer.top}},
            {"position", {outer.left, outer.top}},
            {"maximized", IsZoomed(hwnd) != FALSE},
            {"min_track", {limits.ptMinTrackSize.x, limits.ptMinTrackSize.y}},
            {"icon", icon_pixels(reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICON)))}};
}

// A fullscreen window as a browser makes it: no frame, and the whole of its monitor.
bool window_covers_monitor(HWND hwnd) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT outer{};
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor) ||
        !GetWindowRect(hwnd, &outer))
        return false;
    auto const style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    return (style & WS_CAPTION) != WS_CAPTION && EqualRect(&outer, &monitor.rcMonitor);
}

BOOL CALLBACK find_dialog(HWND hwnd, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, 16);
    if (process != GetCurrentProcessId() || !IsWindowVisible(hwnd) || std::wstring_view(name) != L"#32770")
        return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

std::wstring window_text(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// What a dialog shows: its title, its texts, and whether it has an entry.
struct shown_dialog {
    std::string title;
    std::string text;
    HWND entry = nullptr;
};

BOOL CALLBACK read_dialog_child(HWND child, LPARAM data) {
    auto& shown = *reinterpret_cast<shown_dialog*>(data);
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (_wcsicmp(name, L"Edit") == 0) {
        shown.entry = child;
    } else if (_wcsicmp(name, L"Static") == 0) {
        std::string const text = narrow(window_text(child).c_str());
        if (!text.empty())
            shown.text += (shown.text.empty() ? "" : "\n") + text;
    }
    return TRUE;
}

COREWEBVIEW2_SCRIPT_DIALOG_KIND script_dialog_kind(std::string const& name) {
    if (name == "confirm")
        return COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
    if (name == "prompt")
        return COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
    if (name == "beforeunload")
        return COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
    return COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
}

// A page asks for a dialog. The engine shows its own when the program left them on; otherwise the program's
// handler decides, and a dialog that it shows (modal, over the window, with its own loop in which these tasks
// still run) is answered as the step says. The step ends when the handler has answered the engine.
void script_dialog(fake_view& view, json const& step) {
    std::string const kind = step.at("script_dialog").get<std::string>();
    std::string const uri = step.value("uri", narrow(view.source.c_str()));
    if (view.settings->default_dialogs) {
        note({{"event", "script-dialog"}, {"kind", kind}, {"uri", uri}, {"engine_dialog", true}});
        later(&play_next_step);
        return;
    }
    auto* args = new fake_script_dialog;
    args->kind = script_dialog_kind(kind);
    args->uri = wide(uri);
    args->message = wide(step.value("message", ""));
    args->default_text = wide(step.value("default", ""));
    auto shown = std::make_shared<std::optional<shown_dialog>>();
    auto const finish = [args, kind, uri, shown] {
        note({{"event", "script-dialog"},
              {"kind", kind},
              {"uri", uri},
              {"shown", shown->has_value()},
              {"title", *shown ? json((*shown)->title) : json()},
              {"text", *shown ? json((*shown)->text) : json()},
              {"accepted", args->accepted},
              {"result_text", narrow(args->result_text.c_str())}});
        release(args);
        later(&play_next_step);
    };
    args->on_completed = finish;
    view.script_dialog_opening.raise(view.sender(), args->face());
    if (!args->deferred || args->completed) {
        args->on_completed = nullptr;
        return finish();
    }
    // Looks for the program's dialog until it shows, then answers it.
    bool const ok = step.value("answer", "ok") == "ok";
    std::wstring const typed = wide(step.value("text", ""));
    auto look = std::make_shared<std::function<void(int)>>();
    *look = [look, shown, ok, typed](int tries) {
        HWND dialog = nullptr;
        EnumWindows(&find_dialog, reinterpret_cast<LPARAM>(&dialog));
        if (!dialog) {
            if (tries > 0)
                after_ms(50, [look, tries] { (*look)(tries - 1); });
            else
                *look = nullptr;
            return;
        }
        shown_dialog seen;
        seen.title = narrow(window_text(dialog).c_str());
        EnumChildWindows(dialog, &read_dialog_child, reinterpret_cast<LPARAM>(&seen));
        if (seen.entry && !typed.empty())
            SetWindowTextW(seen.entry, typed.c_str());
        *shown = seen;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(ok ? IDOK : IDCANCEL, BN_CLICKED), 0);
        *look = nullptr;
    };
    (*look)(200);
}

void play(fake_view& view, json const& step) {
    if (step.contains("navigate")) {
        std::vector<std::wstring> redirects;
        for (auto const& target : step.value("redirects", json::array()))
            redirects.push_back(wide(target.get<std::string>()));
        std::optional<std::wstring> external;
        if (step.contains("external"))
            external = wide(step.at("external").get<std::string>());
        load(wide(step.at("navigate").get<std::string>()), std::move(redirects), error_status(step),
             std::move(external), step.value("pending", false));
    } else if (step.contains("wait_ms")) {
        // Time passes for the program's own timers.
        after_ms(step.at("wait_ms").get<unsigned>(), &play_next_step);
        return;
    } else if (step.contains("frame_navigate")) {
        // The engine asks for a frame's navigation as for the top document's, with its own event.
        auto* args = new fake_navigation_starting;
        args->uri = wide(step.at("frame_navigate").get<std::string>());
        view.frame_navigation_starting.raise(view.sender(), args->face());
        note({{"event", "frame-navigation-starting"},
              {"uri", narrow(args->uri.c_str())},
              {"cancel", args->cancel != FALSE}});
        if (step.contains("external") && !args->cancel)
            launch_external(view, args->uri, wide(step.at("external").get<std::string>()));
        release(args);
    } else if (step.contains("fullscreen")) {
        view.fullscreen = step.at("fullscreen").get<bool>() ? TRUE : FALSE;
        view.fullscreen_changed.raise(view.sender(), static_cast<IUnknown*>(nullptr));
        note({{"event", "fullscreen"},
              {"source", narrow(view.source.c_str())},
              {"element", view.fullscreen != FALSE},
              {"window", window_covers_monitor(parent_window)}});
    } else if (step.contains("script_dialog")) {
        script_dialog(view, step);
        return;
    } else if (step.contains("new_window")) {
        auto* args = new fake_new_window;
        args->uri = wide(step.at("new_window").get<std::string>());
        view.new_window_requested.raise(view.sender(), args->face());
        note({{"event", "new-window"},
              {"uri", narrow(args->uri.c_str())},
              {"handled", args->handled != FALSE},
              {"new_window", args->given_window}});
        release(args);
    } else if (step.contains("download")) {
        auto* args = new fake_download_starting;
        args->operation->uri = wide(step.at("download").get<std::string>());
        view.download_starting.raise(view.sender(), args->face());
        note({{"event", "download"},
              {"uri", narrow(args->operation->uri.c_str())},
              {"cancel", args->cancel != FALSE},
              {"handled", args->handled != FALSE},
              {"result_file_path", args->path ? json(*args->path) : json()}});
        release(args);
    } else if (step.contains("request")) {
        request(view, step, [] { later(&play_next_step); });
        return;
    } else if (step.contains("burst")) {
        // All raised before the program answers any; the next step waits for the last answer, or not at all.
        bool const wait = step.value("wait", true);
        auto left = std::make_shared<std::size_t>(wait ? step.at("burst").size() + 1 : 0);
        auto const answered = [left] {
            if (*left > 0 && --*left == 0)
                later(&play_next_step);
        };
        for (auto const& each : step.at("burst"))
            request(view, each, answered);
        if (wait)
            answered();
        else
            later(&play_next_step);
        return;
    } else if (step.contains("inspect")) {
        note(window_facts(parent_window));
    } else if (step.contains("dpi_changed")) {
        auto const dpi = step.at("dpi_changed").get<WORD>();
        auto const r = step.at("rect");
        RECT suggested{r.at(0).get<LONG>(), r.at(1).get<LONG>(), r.at(2).get<LONG>(), r.at(3).get<LONG>()};
        SendMessageW(parent_window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        note(window_facts(parent_window));
    } else if (step.contains("process_failed")) {
        std::string const name = step.at("process_failed").get<std::string>();
        int const times = step.value("times", 1);
        if (auto const every = step.value("every_ms", 0u); every > 0 && times > 1) {
            // Reports apart in time, as the engine repeats a hang's: each its own step of one report.
            json once = step;
            once.erase("every_ms");
            once["times"] = 1;
            auto left = std::make_shared<int>(times);
            auto report = std::make_shared<std::function<void()>>();
            *report = [&view, once, every, left, report] {
                if (the_view != &view)
                    return;
                auto* args = new fake_process_failed;
                args->kind = process_failed_kind(once.at("process_failed").get<std::string>());
                note({{"event", "process-failed"}, {"kind", once.at("process_failed")}});
                view.process_failed.raise(view.sender(), args->face());
                release(args);
                if (--*left > 0)
                    after_ms(every, *report);
                else
                    later(&play_next_step);
            };
            (*report)();
            return;
        }
        auto* args = new fake_process_failed;
        args->kind = process_failed_kind(name);
        note({{"event", "process-failed"}, {"kind", name}});
        for (int i = times; i > 0; --i)
            view.process_failed.raise(view.sender(), args->face());
        bool const browser = args->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        release(args);
        if (browser) {
            // Every web view of the environment is closed with its browser process; the scenario goes on in
            // the program's next web view, once it loads its first page.
            the_view = nullptr;
            the_controller = nullptr;
            return;
        }
    } else if (step.contains("key")) {
        auto* args = new fake_key_pressed;
        args->key = step.at("key").get<UINT>();
        args->status.WasKeyDown = step.value("repeat", false);
        if (the_controller)
            the_controller->accelerator_key_pressed.raise(the_controller->face(), args->face());
        note({{"event", "key"}, {"key", args->key}, {"handled", args->handled != FALSE}});
        release(args);
    } else if (step.contains("end_session")) {
        LRESULT const agreed = SendMessageW(parent_window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        note({{"event", "query-end-session"}, {"agreed", agreed != FALSE}});
        SendMessageW(parent_window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        note({{"event", "end-session"}});
        return;
    } else if (step.contains("console_event")) {
        // The program, given a console of its own, gets that console's Ctrl+C.
        BOOL const attached = AllocConsole();
        SetConsoleCtrlHandler(nullptr, FALSE);
        BOOL const sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        note({{"event", "console-event"}, {"attached", attached != FALSE}, {"sent", sent != FALSE}});
        return;
    } else if (step.contains("zoom")) {
        if (the_controller)
            the_controller->zoom = step.at("zoom").get<double>();
    } else if (step.contains("move")) {
        auto const r = step.at("move");
        SetWindowPos(parent_window, nullptr, r.at(0).get<int>(), r.at(1).get<int>(), r.at(2).get<int>(),
                     r.at(3).get<int>(), SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (step.contains("maximize")) {
        ShowWindow(parent_window, step.at("maximize").get<bool>() ? SW_MAXIMIZE : SW_RESTORE);
    } else if (step.contains("minimize")) {
        ShowWindow(parent_window, SW_MINIMIZE);
    } else if (step.contains("close")) {
        PostMessageW(parent_window, WM_CLOSE, 0, 0);
        return;
    }
    later(&play_next_step);
}

void play_next_step() {
    if (!the_view || next_step >= scenario.size())
        return;
    play(*the_view, scenario.at(next_step++));
}

std::optional<std::wstring> variable(wchar_t const* name) {
    wchar_t const* value = _wgetenv(name);
    return value ? std::optional<std::wstring>(value) : std::nullopt;
}

void start_log_and_scenario() {
    if (auto stage = variable(L"FAKE_WEBVIEW2_FAIL"))
        failing = narrow(stage->c_str());
    if (auto path = variable(L"FAKE_WEBVIEW2_LOG"))
        log_file = _wfopen(path->c_str(), L"wb");
    if (auto path = variable(L"FAKE_WEBVIEW2_SCENARIO")) {
        std::ifstream in(path->c_str());
        scenario = json::parse(in, nullptr, false);
        if (!scenario.is_array()) {
            note({{"event", "bad-scenario"}});
            scenario = json::array();
        }
    }
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (!handler)
        return E_POINTER;
    // A program makes another environment after the browser process of the first has ended.
    bool const first = task_window == nullptr;
    if (first) {
        start_log_and_scenario();
        watch_launches();
    }
    note({{"event", "create-environment"},
          {"browser_folder", browser_folder ? json(narrow(browser_folder)) : json()},
          {"user_data_folder", user_data_folder ? json(narrow(user_data_folder)) : json()},
          {"options", options != nullptr}});
    if (first) {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &task_proc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"FakeWebView2Tasks";
        RegisterClassExW(&type);
        task_window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      type.hInstance, nullptr);
    }
    hold(handler);
    auto const delay = variable(L"FAKE_WEBVIEW2_ENVIRONMENT_MS");
    unsigned const delay_ms = first && delay ? static_cast<unsigned>(_wtoi(delay->c_str())) : 0;
    after_ms(delay_ms, [handler, first, delay_ms] {
        if (delay_ms)
            note({{"event", "environment-ready"}, {"shown_windows", shown_windows()}});
        auto* environment = new fake_environment;
        HRESULT const hr = outcome(first ? "environment" : "renewed-environment");
        raising_event const inside;
        handler->lpVtbl->Invoke(handler, hr, SUCCEEDED(hr) ? environment->face() : nullptr);
        handler->lpVtbl->Release(handler);
        release(environment);
    });
    return S_OK;
}
