// A window whose top document's web process ends (it crashed, was killed, ran out of memory, or stopped
// answering) loads again what the core says; a window that closes takes its web process with it.
#include "gtk_internal.hpp"

#include <chrono>
#include <utility>

namespace fw::backend {

namespace {

// WebKit reports a process unresponsive about 3 s after a key event went unanswered (WebKitGTK 2.50; a click
// alone was not seen to count), and once: while it stays so, the backend reports it again to the core's
// grace every `hang_grace::report_every`, as WebView2 does by itself, and ends the process when the grace
// gives it up. The player gets the start page back rather than a frozen picture, and a game busy for a
// moment goes on.
constexpr guint report_every_ms =
    std::chrono::duration_cast<std::chrono::milliseconds>(hang_grace::report_every).count();

void stop_waiting_for_answer(native_window& win) noexcept {
    win.hang.answered();
    if (win.unresponsive_timeout)
        g_source_remove(std::exchange(win.unresponsive_timeout, 0));
}

gboolean load_recovery_address(gpointer data) noexcept {
    auto& win = *static_cast<native_window*>(data);
    win.recovery_load = 0; // this source ends here
    try {
        // The view keeps the last picture and answers nothing until it loads again.
        load_start_page(win, std::exchange(win.recovery_address, {}));
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}

void load_after_process_end(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        stop_waiting_for_answer(win);
        std::string address = core::top_process_ended(*win.rt, win);
        if (address.empty())
            return;
        // Nothing the dead document announced or showed is waited for any more.
        navigation_committed(win);
        close_popup(win);
        win.committed_address.clear();
        // Once the engine has finished with the old process: a load from inside the signal of an end that
        // the program asked for (a hung process) goes nowhere.
        win.recovery_address = std::move(address);
        if (!win.recovery_load)
            win.recovery_load = g_idle_add(&load_recovery_address, &win);
    } catch (...) {
    }
}

gboolean report_still_unresponsive(gpointer data) noexcept {
    auto& win = *static_cast<native_window*>(data);
    bool const answers = webkit_web_view_get_is_web_process_responsive(win.view);
    if (!answers && win.hang.unresponsive() == hang_grace::verdict::wait)
        return G_SOURCE_CONTINUE;
    win.unresponsive_timeout = 0; // this source ends here
    if (answers) {
        win.hang.answered();
        return G_SOURCE_REMOVE;
    }
    // The engine then reports the end (terminated by the API), which loads the start page again.
    webkit_web_view_terminate_web_process(win.view);
    return G_SOURCE_REMOVE;
}

void responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
    auto& win = *static_cast<native_window*>(data);
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        stop_waiting_for_answer(win);
    } else if (!win.unresponsive_timeout) {
        win.hang.unresponsive();
        win.unresponsive_timeout = g_timeout_add(report_every_ms, &report_still_unresponsive, &win);
    }
}

} // namespace

void watch_web_process(native_window& window) {
    g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(&load_after_process_end), &window);
    g_signal_connect(window.view, "notify::is-web-process-responsive", G_CALLBACK(&responsiveness_changed),
                     &window);
}

void end_web_process(native_window& window) noexcept {
    stop_waiting_for_answer(window);
    if (window.recovery_load)
        g_source_remove(std::exchange(window.recovery_load, 0));
    if (!window.view)
        return;
    g_signal_handlers_disconnect_by_func(window.view, reinterpret_cast<gpointer>(&load_after_process_end),
                                         &window);
    g_signal_handlers_disconnect_by_func(window.view, reinterpret_cast<gpointer>(&responsiveness_changed),
                                         &window);
    // A web process whose page is busy would outlive the program by many seconds: the engine lets it go only
    // once its main thread reads that the program has gone. Ending it here ends it at once.
    webkit_web_view_terminate_web_process(window.view);
}

} // namespace fw::backend
