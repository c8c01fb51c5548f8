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

// Answers one page call as the core decided, with a copy of its body.
void finish(WebKitURISchemeRequest* request, core::page_response const& answer) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    g_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    finish_request(request, answer.status, answer.headers, stream.get(),
                   static_cast<gint64>(answer.body.size()));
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
};

gboolean send_answer(gpointer data) noexcept {
    std::unique_ptr<pending_answer> pending(static_cast<pending_answer*>(data));
    try {
        finish(pending->request, pending->answer);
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
    return core::read_bounded_body(
        limit, [&stream](std::span<char> buffer) -> std::optional<core::body_chunk> {
            gsize got = 0;
            // Reads all that was asked unless the body ends first.
            if (!g_input_stream_read_all(stream.get(), buffer.data(), buffer.size(), &got, nullptr, nullptr))
                return std::nullopt;
            return core::body_chunk{got, got < buffer.size()};
        });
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
        core::handle_page_request(rt, call, [request](core::page_response answer) {
            // Runs at once when called on the main thread, which is where every framework operation answers.
            g_main_context_invoke(nullptr, &send_answer, new pending_answer{request, std::move(answer)});
        });
    } catch (...) {
        fail_request(request);
    }
}

} // namespace

std::string_view page_channel_address() noexcept {
    return "ipc://localhost/";
}

void finish_request(WebKitURISchemeRequest* request, int status,
                    std::vector<core::http_header> const& headers, GInputStream* body, gint64 size) {
    g_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    SoupMessageHeaders* fields = nullptr;
    for (auto const& header : headers) {
        // WebKit takes the type from the response's content type, not from its header fields.
        if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(response.get(), header.value.c_str());
            continue;
        }
        if (!fields)
            fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(fields, header.name.c_str(), header.value.c_str());
    }
    // The response takes the headers over.
    if (fields)
        webkit_uri_scheme_response_set_http_headers(response.get(), fields);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_content(WebKitURISchemeRequest* request, gpointer data) noexcept {
    try {
        auto const& rt = *static_cast<runtime const*>(data);
        auto const content = core::serve_content(rt, webkit_uri_scheme_request_get_uri(request));
        if (!content) {
            g_autoptr(GError) err =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such built-in address");
            webkit_uri_scheme_request_finish_error(request, err);
            return;
        }
        // The body lives as long as the runtime, which outlives every web view.
        g_ptr<GInputStream> stream(g_memory_input_stream_new_from_data(
            content->body.data(), static_cast<gssize>(content->body.size()), nullptr));
        finish_request(request, 200, content->headers, stream.get(),
                       static_cast<gint64>(content->body.size()));
    } catch (...) {
        g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "built-in content failed");
        webkit_uri_scheme_request_finish_error(request, err);
    }
}

void register_page_channel(runtime& rt, WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, page_channel_scheme, &handle_call, &rt, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          page_channel_scheme);
}

} // namespace fw::backend
