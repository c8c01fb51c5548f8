// The back-forward cache on WebKitGTK: going back to a page restores its document as it was, the game's
// state in memory included, instead of loading it again. Each committed top document gets a number of the
// backend's own, kept on its back-forward entry; when another document replaces it, the core sets aside what
// it held under that number. The engine says nothing of a restore at the commit, so the top document says it:
// a script in an isolated world, in the top frame only, posts when the document is shown again from the cache
// (`pageshow` with `persisted`), and the core gives the document back what it held. Page scripts cannot reach
// that world's message handler; a document that had nothing set aside, or of another origin, gets nothing.
#include "gtk_internal.hpp"

namespace fw::backend {

namespace {

constexpr char const* cache_world = "fw-page-cache";
constexpr char const* cache_handler = "fwPageRestored";
constexpr char const* cache_observer = R"js(
addEventListener('pageshow', (event) => {
  if (!event.persisted) return;
  try { window.webkit.messageHandlers.fwPageRestored.postMessage(null); } catch (e) {}
}, true);)js";
constexpr char const* document_key = "fw-document";

// Numbers are never given twice in a run.
std::uint64_t last_document = 0;

void note_restored(WebKitUserContentManager*, JSCValue*, gpointer data) noexcept {
    try {
        auto& win = *static_cast<native_window*>(data);
        // Once: a second message of the same document finds nothing set aside.
        if (auto const key = std::exchange(win.restorable_document, 0))
            core::document_restored(*win.rt, win, key, win.committed_address);
    } catch (...) {
    }
}

} // namespace

void keep_page_cache(native_window& window, WebKitSettings* settings) {
    webkit_settings_set_enable_page_cache(settings, TRUE);
    WebKitUserScript* observer = webkit_user_script_new_for_world(
        cache_observer, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        cache_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.scripts.get(), observer);
    webkit_user_script_unref(observer);
    webkit_user_content_manager_register_script_message_handler(window.scripts.get(), cache_handler,
                                                                cache_world);
    g_signal_connect(window.scripts.get(), (std::string("script-message-received::") + cache_handler).c_str(),
                     G_CALLBACK(&note_restored), &window);
}

void document_committed(native_window& window, std::string const& leaving_address) {
    std::uint64_t const leaving = window.document;
    window.document = ++last_document;
    // The entry now shown: the number of the document it showed before, which the cache may be restoring.
    WebKitBackForwardListItem* current =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(window.view));
    window.restorable_document = 0;
    if (current) {
        auto const* before =
            static_cast<std::uint64_t const*>(g_object_get_data(G_OBJECT(current), document_key));
        window.restorable_document = before ? *before : 0;
        g_object_set_data_full(G_OBJECT(current), document_key, new std::uint64_t(window.document),
                               [](gpointer p) { delete static_cast<std::uint64_t*>(p); });
    }
    if (leaving == 0)
        core::document_replaced(*window.rt, window);
    else
        core::document_replaced(*window.rt, window, leaving, leaving_address);
}

void stop_page_cache(native_window& window) noexcept {
    if (window.scripts)
        webkit_user_content_manager_unregister_script_message_handler(window.scripts.get(), cache_handler,
                                                                      cache_world);
}

} // namespace fw::backend
