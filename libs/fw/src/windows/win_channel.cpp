// The built-in content and the page-call channel on WebView2, both answered in WebResourceRequested.
//
// Each call is a fetch POST to http://ipc.localhost/<operation>. The Origin request header is set by Chromium
// from the calling frame's document (page script cannot set it), and the event belongs to the web view that
// issued the request, so both the origin and the web view are the engine's word, never the page's.
#include "win_internal.hpp"

#include <shlwapi.h>
#include <url/url.hpp>

namespace fw::backend {

namespace {

com_ptr<IStream> stream_of(std::string_view bytes) {
    return com_ptr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<BYTE const*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

// Answers the request with what the core decided: the status, its header fields as they stand, the body.
void respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status, std::string_view reason,
             std::string_view body, std::vector<core::http_header> const& headers) {
    ICoreWebView2Environment* env = environment();
    if (!env)
        return;
    std::string fields;
    for (auto const& header : headers)
        fields += (fields.empty() ? "" : "\r\n") + header.name + ": " + header.value;
    com_ptr<IStream> const content = stream_of(body);
    com_ptr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(env->CreateWebResourceResponse(content.get(), status, to_utf16(reason).c_str(),
                                                 to_utf16(fields).c_str(), response.put())))
        args->put_Response(response.get());
}

std::optional<std::string> read_body(ICoreWebView2WebResourceRequest* request, std::size_t limit) {
    com_ptr<IStream> stream;
    if (FAILED(request->get_Content(stream.put())))
        return std::nullopt;
    if (!stream)
        return std::string();
    return core::read_bounded_body(
        limit, [&stream](std::span<char> buffer) -> std::optional<core::body_chunk> {
            ULONG got = 0;
            // S_FALSE: fewer bytes than asked, the stream has ended.
            HRESULT const hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
            if (FAILED(hr))
                return std::nullopt;
            return core::body_chunk{got, hr == S_FALSE};
        });
}

void serve_builtin(runtime const& rt, ICoreWebView2WebResourceRequestedEventArgs* args,
                   std::string const& uri) {
    auto const content = core::serve_content(rt, uri);
    if (!content) {
        respond(args, 404, "Not Found", {}, {{"Content-Type", "text/plain"}});
        return;
    }
    respond(args, 200, "OK", content->body, content->headers);
}

void handle_call(native_window& win, ICoreWebView2WebResourceRequestedEventArgs* args,
                 ICoreWebView2WebResourceRequest* request, std::string const& uri) {
    std::optional<std::string> origin;
    com_ptr<ICoreWebView2HttpRequestHeaders> headers;
    if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
        co_string value;
        if (SUCCEEDED(headers->GetHeader(L"Origin", value.put())) && value.text)
            origin = to_utf8(value.text);
    }
    co_string method;
    request->get_Method(method.put());
    std::string const verb = method.text ? to_utf8(method.text) : std::string();
    auto const target = url::parse(uri);
    std::string name;
    if (target && target->origin() == channel_origin)
        name = std::string(target->pathname().substr(1));

    // The answer may come later and from another thread; the deferral keeps the request open until then.
    com_ptr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())))
        return;
    com_ptr<ICoreWebView2WebResourceRequestedEventArgs> const held =
        com_ptr<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
    com_ptr<ICoreWebView2WebResourceRequest> const req =
        com_ptr<ICoreWebView2WebResourceRequest>::share(request);

    core::page_request const call{
        .webview = win.options.label,
        .origin = origin ? std::optional<std::string_view>(*origin) : std::nullopt,
        .method = verb,
        .name = name,
        .read_body = [req](std::size_t limit) { return read_body(req.get(), limit); },
    };
    core::handle_page_request(*win.rt, call, [held, deferral](core::page_response answer) {
        post_to_ui([held, deferral, answer = std::move(answer)]() {
            std::string_view const reason = answer.status == 200   ? "OK"
                                            : answer.status == 204 ? "No Content"
                                                                   : "Error";
            respond(held.get(), answer.status, reason, answer.body, answer.headers);
            deferral->Complete();
        });
    });
}

} // namespace

std::string_view page_channel_address() noexcept {
    return "http://ipc.localhost/";
}

result<> serve_webview(native_window& win) {
    ICoreWebView2* view = win.view.get();
    std::wstring const filters[] = {to_utf16(std::string(builtin_origin()) + "/*"),
                                    to_utf16(std::string(channel_origin) + "/*")};
    // Since SDK 1.0.2478 the plain filter matches the top document's requests only; frames' and workers'
    // need the source kinds (ICoreWebView2_22). Without them their page calls would leave the web view for
    // whatever answers on the loopback interface, so an older runtime is refused.
    auto const view22 = win.view.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
    if (!view22)
        return fail("the WebView2 runtime is too old: it has no ICoreWebView2_22 (frames' page calls could "
                    "leave the web view)");
    for (auto const& filter : filters) {
        HRESULT const hr = view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
            COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
        if (FAILED(hr))
            return fail(hresult_failure("AddWebResourceRequestedFilterWithRequestSourceKinds", hr));
    }

    HWND const hwnd = win.hwnd;
    auto requested = [hwnd](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        native_window* w = live_window(hwnd);
        com_ptr<ICoreWebView2WebResourceRequest> request;
        co_string uri;
        if (!w || FAILED(args->get_Request(request.put())) || !request ||
            FAILED(request->get_Uri(uri.put())) || !uri.text)
            return S_OK;
        std::string const address = to_utf8(uri.text);
        auto const target = url::parse(address);
        if (!target)
            return S_OK;
        if (target->origin() == builtin_origin())
            serve_builtin(*w->rt, args, address);
        else if (target->origin() == channel_origin)
            handle_call(*w, args, request.get(), address);
        return S_OK;
    };
    return subscribe(view, &ICoreWebView2::add_WebResourceRequested, "add_WebResourceRequested",
                     IID_ICoreWebView2WebResourceRequestedEventHandler, std::move(requested));
}

} // namespace fw::backend
