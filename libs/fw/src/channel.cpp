// The page-call channel's portable half: the page script around the backend's channel address, the reading
// of one call from what the engine attests, and the answer's headers (CHANNEL.md).
#include "backend.hpp"
#include "calls.hpp"

#include <algorithm>
#include <array>
#include <url/percent_encoding.hpp>

namespace fw {

namespace {

using json = nlohmann::json;

// One non-enumerable, read-only entry point that makes calls and receives the events that the native side
// delivers to the callbacks it registered. Each call is a POST of its body to the channel's address with the
// operation's encoded name appended; fetch and JSON are taken before page scripts run, so that a page
// replacing them later cannot change how a call is sent.
constexpr std::string_view page_script_head = R"js((() => {
  if (Object.prototype.hasOwnProperty.call(window, '__FW_IPC__')) return;
  const send = (() => {
    const post = window.fetch.bind(window);
    return (name, body) => post(')js";
constexpr std::string_view page_script_tail = R"js(' + name, { method: 'POST', body })
      .then((r) => r.json().then((value) => ({ ok: r.ok, value })));
  })();
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const callbacks = new Map();
  let next = 1;
  const entry = Object.freeze({
    invoke(name, args) {
      const body = stringify({ args: args === undefined ? {} : args, href: location.href, top: window === window.top });
      return send(encode(name), body).then((answer) => { if (answer.ok) return answer.value; throw answer.value; });
    },
    callback(fn) { const id = next++; callbacks.set(id, fn); return id; },
    drop(id) { callbacks.delete(id); },
    deliver(id, message) { const fn = callbacks.get(id); if (fn) fn(message); },
  });
  Object.defineProperty(window, '__FW_IPC__', { value: entry });
})();)js";

// A frame of another origin than the top document's shows no dialog and no print window: the engine would
// title them with the game's address, and the player's answer would reach a stranger. They return at once,
// as if dismissed. The replacements are fixed where the originals were, so that the frame cannot delete
// them to uncover the originals; every document of the frame, a fresh child's included, runs this first.
constexpr std::string_view frame_dialog_guard = R"js((() => {
  let foreign;
  try { foreign = window.top.origin !== window.origin; } catch (e) { foreign = true; }
  if (!foreign) return;
  const quiet = { alert() {}, confirm() { return false; }, prompt() { return null; }, print() {} };
  for (const name of Object.keys(quiet)) {
    for (let holder = window; holder; holder = Object.getPrototypeOf(holder)) {
      if (!Object.prototype.hasOwnProperty.call(holder, name)) continue;
      try { Object.defineProperty(holder, name, { value: quiet[name], writable: false, configurable: false }); } catch (e) {}
    }
  }
})();
)js";

// An answer's headers: JSON, never kept by a cache, and readable by the calling origin when it named one.
std::vector<core::http_header> answer_headers(std::optional<std::string> const& origin) {
    std::vector<core::http_header> headers{{"Content-Type", "application/json"},
                                           {"Cache-Control", "no-store"}};
    if (origin)
        headers.push_back({"Access-Control-Allow-Origin", *origin});
    return headers;
}

// A preflight's answer: the calling origin may send its calls, which are POSTs with a body whose type it may
// name. Pages send their calls as plain text, which needs none; a page that names another type asks first.
std::vector<core::http_header> preflight_headers(std::string const& origin) {
    return {{"Cache-Control", "no-store"},
            {"Access-Control-Allow-Origin", origin},
            {"Access-Control-Allow-Methods", "POST"},
            {"Access-Control-Allow-Headers", "Content-Type"}};
}

core::page_response error_response(int status, std::string_view message) {
    return {status, json(message).dump(), {}};
}

// The body, read once: a container nested deeper than the limit stops the building of the value as it is
// read, so nothing deeper is ever built, copied or written out again. A NUL byte, which no JSON text holds,
// would end the reader's input early: such a body is no JSON value.
struct page_body {
    json value;
    bool too_deep = false;
};

page_body read_page_body(std::string const& text) {
    page_body body;
    if (text.contains('\0')) {
        body.value = json(json::value_t::discarded);
        return body;
    }
    json::parser_callback_t const limit_depth = [&body](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= core::max_page_depth)
            body.too_deep = true;
        return !body.too_deep;
    };
    body.value = json::parse(text, limit_depth, false);
    return body;
}

} // namespace

std::string internal_page_script() {
    std::string script(frame_dialog_guard);
    script += page_script_head;
    script += backend::page_channel_address();
    script += page_script_tail;
    return script;
}

namespace core {

std::optional<std::string>
read_bounded_body(std::size_t limit, std::function<std::optional<body_chunk>(std::span<char>)> const& read) {
    std::string body;
    std::array<char, 16384> buffer{};
    // One byte past the limit shows that there was more.
    while (body.size() <= limit) {
        std::size_t const wanted = std::min(buffer.size(), limit + 1 - body.size());
        auto const chunk = read(std::span<char>(buffer.data(), wanted));
        if (!chunk)
            return std::nullopt;
        body.append(buffer.data(), std::min(chunk->size, wanted));
        if (chunk->last || chunk->size == 0)
            break;
    }
    return body;
}

void handle_page_request(runtime& rt, page_request const& request,
                         std::function<void(page_response)> reply_raw) {
    // Every answer, a refusal included, carries the headers; the origin outlives the request.
    std::optional<std::string> origin;
    if (request.origin)
        origin = std::string(*request.origin);
    // A preflight from an origin that the rules could grant something is answered, so that its calls are
    // then decided one by one; any other is refused as what is no call is.
    if (request.origin && request.method == "OPTIONS" && !request.webview.empty() &&
        rt.description.access.may_grant_anything(
            attested_caller(std::string(request.webview), std::string(request.webview), *request.origin))) {
        reply_raw({204, {}, preflight_headers(*origin)});
        return;
    }
    auto reply = [reply_raw = std::move(reply_raw), origin](page_response answer) {
        answer.headers = answer_headers(origin);
        reply_raw(std::move(answer));
    };
    // Frame navigations to the channel and no-cors requests carry no origin: only a POST that says where it
    // comes from is a call.
    if (!request.origin || request.method != "POST") {
        reply(error_response(403, "page calls are POST requests with an Origin"));
        return;
    }
    if (request.webview.empty() || request.name.empty()) {
        reply(error_response(404, "no such page-call address"));
        return;
    }
    std::string const name = url::utf8_decode_without_bom(url::percent_decode(request.name));
    // Who calls is decided before what they send is read: a caller whose origin could not be granted the
    // name costs one lookup, however much it sends.
    caller who = attested_caller(std::string(request.webview), std::string(request.webview), *request.origin);
    if (!rt.description.access.may_grant(name, who)) {
        reply(error_response(400, refusal_text(name)));
        return;
    }
    auto const text = request.read_body ? request.read_body(max_page_body_bytes) : std::nullopt;
    if (text && text->size() > max_page_body_bytes) {
        reply(error_response(413, "a page call's body is larger than 1 MiB"));
        return;
    }
    auto const [body, too_deep] = text ? read_page_body(*text) : page_body{};
    if (too_deep) {
        reply(error_response(400, "a page call's body is nested deeper than " +
                                      std::to_string(core::max_page_depth) + " levels"));
        return;
    }
    if (!body.is_object()) {
        reply(error_response(400, "a page call's body is a JSON object"));
        return;
    }
    if (auto const href = body.find("href"); href != body.end() && href->is_string())
        take_reported_address(who, href->get_ref<std::string const&>());
    auto const top = body.find("top");
    who.top_document = top != body.end() && top->is_boolean() && top->get<bool>();
    auto const args = body.find("args");
    json const no_arguments = json::object();
    dispatch_parsed_page_call(
        rt, who, name, args == body.end() ? no_arguments : *args,
        [reply = std::move(reply)](bool ok, std::string value) {
            reply(ok ? page_response{200, std::move(value), {}} : error_response(400, value));
        });
}

} // namespace core

} // namespace fw
