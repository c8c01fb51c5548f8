// The page-call channel on WebKitGTK: each call is a fetch POST to ipc://localhost/<operation>.
//
// WebKit sets the request's Origin header from the calling frame's document, and page script cannot change
// it, so the origin that the access rules decide on is the calling frame's (a third-party or sandboxed frame
// included). Script message handlers would not do: they do not say which frame sent a message.
#include "../calls.hpp"
#include "gtk_internal.hpp"

#include <libsoup/soup.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <url/percent_encoding.hpp>
#include <url/url.hpp>

namespace fw::backend {

namespace {

using json = nlohmann::json;

constexpr char const* channel_scheme = "ipc";
constexpr std::string_view channel_host = "localhost";
constexpr char const* label_key = "fw-page-label";
// A call's body is its arguments; anything larger than this is not a call that a page needs to make.
constexpr std::size_t max_body_bytes = std::size_t{64} << 20;

// The internal page script: one non-enumerable, read-only entry point that makes calls and receives the
// events that the native side delivers to the callbacks it registered. It keeps its own references to
// fetch and JSON, so that a page replacing them later cannot change how a call is sent.
constexpr char const* page_script = R"js((() => {
  if (Object.prototype.hasOwnProperty.call(window, '__FW_IPC__')) return;
  const post = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const callbacks = new Map();
  let next = 1;
  const entry = Object.freeze({
    invoke(name, args) {
      const body = stringify({ args: args === undefined ? {} : args, href: location.href });
      return post('ipc://localhost/' + encodeURIComponent(name), { method: 'POST', body })
        .then((r) => r.json().then((value) => { if (r.ok) return value; throw value; }));
    },
    callback(fn) { const id = next++; callbacks.set(id, fn); return id; },
    drop(id) { callbacks.delete(id); },
    deliver(id, message) { const fn = callbacks.get(id); if (fn) fn(message); },
  });
  Object.defineProperty(window, '__FW_IPC__', { value: entry });
})();)js";

struct channel {
    runtime* rt;
};

// Answers one request with a JSON body, readable by the calling origin.
void finish(WebKitURISchemeRequest* request, guint status, std::string const& body, char const* origin) {
    auto* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (origin)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish_error(WebKitURISchemeRequest* request, guint status, std::string const& message,
                  char const* origin) {
    finish(request, status, json(message).dump(), origin);
}

// An answer on its way to the main thread: a command handler may answer from any thread, WebKit only
// takes it on the main one.
struct pending_answer {
    WebKitURISchemeRequest* request; // referenced until answered
    bool ok;
    std::string value;
    std::string origin;
};

gboolean send_answer(gpointer data) noexcept {
    std::unique_ptr<pending_answer> answer(static_cast<pending_answer*>(data));
    try {
        if (answer->ok)
            finish(answer->request, 200, answer->value, answer->origin.c_str());
        else
            finish_error(answer->request, 400, answer->value, answer->origin.c_str());
    } catch (...) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page call failed");
        webkit_uri_scheme_request_finish_error(answer->request, err);
        g_error_free(err);
    }
    g_object_unref(answer->request);
    return G_SOURCE_REMOVE;
}

// Runs at once when called on the main thread, which is where every framework operation answers.
void answer_on_main_thread(pending_answer* answer) {
    g_main_context_invoke(nullptr, &send_answer, answer);
}

std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return std::string();
    std::string body;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        gsize got = 0;
        if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, nullptr)) {
            ok = false;
            break;
        }
        body.append(buffer, got);
        if (got < sizeof buffer)
            break;
        if (body.size() > max_body_bytes) {
            ok = false;
            break;
        }
    }
    g_object_unref(stream);
    if (!ok)
        return std::nullopt;
    return body;
}

void handle_call(WebKitURISchemeRequest* request, gpointer data) noexcept {
    try {
        runtime& rt = *static_cast<channel*>(data)->rt;
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        char const* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
        char const* method = webkit_uri_scheme_request_get_http_method(request);
        // Frame navigations to the scheme and no-cors requests carry no Origin: only a POST that says where
        // it comes from is a call.
        if (!origin || !method || std::string_view(method) != "POST") {
            finish_error(request, 403, "page calls are POST requests with an Origin", origin);
            return;
        }
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        std::string const label(view ? page_label(view) : std::string_view());
        auto const target = url::parse(webkit_uri_scheme_request_get_uri(request));
        if (label.empty() || !target || target->host() != channel_host || target->pathname().size() < 2) {
            finish_error(request, 404, "no such page-call address", origin);
            return;
        }
        std::string const name =
            url::utf8_decode_without_bom(url::percent_decode(target->pathname().substr(1)));
        auto const body_text = read_body(request);
        json const body = body_text ? json::parse(*body_text, nullptr, false) : json();
        if (!body.is_object()) {
            finish_error(request, 400, "a page call's body is a JSON object", origin);
            return;
        }
        auto const args = body.find("args");

        auto const href = body.find("href");
        caller const who = identify_caller(label, label, origin,
                                           href != body.end() && href->is_string()
                                               ? std::optional<std::string>(href->get<std::string>())
                                               : std::nullopt);

        g_object_ref(request);
        std::string const allowed_origin = origin;
        dispatch_page_call(
            rt, who, name, args == body.end() ? "{}" : args->dump(),
            [request, allowed_origin](bool ok, std::string value) {
                answer_on_main_thread(new pending_answer{request, ok, std::move(value), allowed_origin});
            });
    } catch (...) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page call failed");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
    }
}

void forget_on_commit(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    try {
        // A new top document starts with no listeners or resources; a callback id of the old one must not
        // reach the new one.
        if (event == WEBKIT_LOAD_COMMITTED)
            forget_page(*static_cast<runtime*>(data), page_label(view));
    } catch (...) {
    }
}

void set_label(gpointer object, std::string const& label) {
    g_object_set_data_full(G_OBJECT(object), label_key, new std::string(label),
                           [](gpointer p) { delete static_cast<std::string*>(p); });
}

} // namespace

void register_page_channel(runtime& rt, WebKitWebContext* context) {
    // The channel lives as long as the context, which lives as long as the runtime.
    auto* data = new channel{&rt};
    webkit_web_context_register_uri_scheme(context, channel_scheme, &handle_call, data,
                                           [](gpointer p) { delete static_cast<channel*>(p); });
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          channel_scheme);
}

void attach_page_channel(runtime& rt, GtkWindow* window, WebKitWebView* view,
                         WebKitUserContentManager* scripts, std::string const& label) {
    set_label(window, label);
    set_label(view, label);
    WebKitUserScript* script =
        webkit_user_script_new(page_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    g_signal_connect(view, "load-changed", G_CALLBACK(&forget_on_commit), &rt);
}

std::string_view page_label(gpointer object) noexcept {
    auto const* label = static_cast<std::string const*>(g_object_get_data(G_OBJECT(object), label_key));
    return label ? std::string_view(*label) : std::string_view();
}

GtkWindow* find_window(std::string_view label) noexcept {
    auto* application = GTK_APPLICATION(g_application_get_default());
    if (!application)
        return nullptr;
    for (GList* w = gtk_application_get_windows(application); w; w = w->next)
        if (page_label(w->data) == label)
            return GTK_WINDOW(w->data);
    return nullptr;
}

void run_in_page(runtime&, std::string_view webview, std::string const& script) {
    GtkWindow* window = find_window(webview);
    if (!window)
        return;
    GtkWidget* child = gtk_window_get_child(window);
    if (!child || !WEBKIT_IS_WEB_VIEW(child))
        return;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(child), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

} // namespace fw::backend
