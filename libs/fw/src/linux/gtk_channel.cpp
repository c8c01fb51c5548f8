// The page-call channel on WebKitGTK: each call is a fetch POST to ipc://localhost/<operation>.
//
// WebKit sets the request's Origin header from the calling frame's document, and page script cannot change
// it, so the origin that the access rules decide on is the calling frame's (a third-party or sandboxed frame
// included). Script message handlers would not do: they do not say which frame sent a message.
#include "gtk_internal.hpp"

#include <libsoup/soup.h>
#include <memory>
#include <string>
#include <url/url.hpp>

namespace fw::backend {

char const* const page_channel_scheme = "ipc";

namespace {

constexpr std::string_view channel_host = "localhost";

// Answers one request with a JSON body, readable by the calling origin.
void finish(WebKitURISchemeRequest* request, core::page_response const& answer, char const* origin) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    g_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    g_ptr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (origin)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void fail_request(WebKitURISchemeRequest* request) {
    g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page call failed");
    webkit_uri_scheme_request_finish_error(request, err);
}

// An answer on its way to the main thread: a command handler may answer from any thread, WebKit only takes
// it on the main one.
struct pending_answer {
    WebKitURISchemeRequest* request; // referenced until answered
    core::page_response answer;
    std::optional<std::string> origin;
};

gboolean send_answer(gpointer data) noexcept {
    std::unique_ptr<pending_answer> pending(static_cast<pending_answer*>(data));
    try {
        finish(pending->request, pending->answer, pending->origin ? pending->origin->c_str() : nullptr);
    } catch (...) {
        fail_request(pending->request);
    }
    g_object_unref(pending->request);
    return G_SOURCE_REMOVE;
}

std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
    g_ptr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream)
        return std::string();
    std::string body;
    char buffer[16384];
    for (;;) {
        gsize got = 0;
        if (!g_input_stream_read_all(stream.get(), buffer, sizeof buffer, &got, nullptr, nullptr))
            return std::nullopt;
        body.append(buffer, got);
        if (got < sizeof buffer || body.size() > limit)
            return body;
    }
}

void handle_call(WebKitURISchemeRequest* request, gpointer data) noexcept {
    try {
        runtime& rt = *static_cast<runtime*>(data);
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        char const* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
        char const* method = webkit_uri_scheme_request_get_http_method(request);
        native_window const* win = window_of_view(webkit_uri_scheme_request_get_web_view(request));
        auto const target = url::parse(webkit_uri_scheme_request_get_uri(request));
        std::string_view name;
        if (target && target->host() == channel_host)
            name = target->pathname().substr(1);

        core::page_request const call{
            .webview = win ? std::string_view(win->options.label) : std::string_view(),
            .origin = origin ? std::optional<std::string_view>(origin) : std::nullopt,
            .method = method ? method : "",
            .name = name,
            .read_body = [request](std::size_t limit) { return read_body(request, limit); },
        };
        g_object_ref(request);
        std::optional<std::string> const allowed_origin =
            origin ? std::optional<std::string>(origin) : std::nullopt;
        core::handle_page_request(rt, call, [request, allowed_origin](core::page_response answer) {
            // Runs at once when called on the main thread, which is where every framework operation answers.
            g_main_context_invoke(nullptr, &send_answer,
                                  new pending_answer{request, std::move(answer), allowed_origin});
        });
    } catch (...) {
        fail_request(request);
    }
}

} // namespace

std::string_view page_transport() noexcept {
    return R"js((() => {
    const post = window.fetch.bind(window);
    return (name, body) => post('ipc://localhost/' + name, { method: 'POST', body })
      .then((r) => r.json().then((value) => ({ ok: r.ok, value })));
  })())js";
}

void register_page_channel(runtime& rt, WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, page_channel_scheme, &handle_call, &rt, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          page_channel_scheme);
}

} // namespace fw::backend
