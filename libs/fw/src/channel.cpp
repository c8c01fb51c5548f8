// The page-call channel's portable half: the page script around the backend's transport, and the reading
// of one call from what the engine attests (CHANNEL.md).
#include "backend.hpp"
#include "calls.hpp"

#include <url/percent_encoding.hpp>

namespace fw {

namespace {

using json = nlohmann::json;

// One non-enumerable, read-only entry point that makes calls and receives the events that the native side
// delivers to the callbacks it registered. The transport and JSON are taken before page scripts run, so
// that a page replacing fetch or JSON later cannot change how a call is sent.
constexpr std::string_view page_script_head = R"js((() => {
  if (Object.prototype.hasOwnProperty.call(window, '__FW_IPC__')) return;
  const send = )js";
constexpr std::string_view page_script_tail = R"js(;
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const callbacks = new Map();
  let next = 1;
  const entry = Object.freeze({
    invoke(name, args) {
      const body = stringify({ args: args === undefined ? {} : args, href: location.href });
      return send(encode(name), body).then((answer) => { if (answer.ok) return answer.value; throw answer.value; });
    },
    callback(fn) { const id = next++; callbacks.set(id, fn); return id; },
    drop(id) { callbacks.delete(id); },
    deliver(id, message) { const fn = callbacks.get(id); if (fn) fn(message); },
  });
  Object.defineProperty(window, '__FW_IPC__', { value: entry });
})();)js";

// A call's body is its arguments; anything larger than this is not a call that a page needs to make.
constexpr std::size_t max_body_bytes = std::size_t{64} << 20;

core::page_response error_response(int status, std::string_view message) {
    return {status, json(message).dump()};
}

} // namespace

std::string internal_page_script() {
    std::string script(page_script_head);
    script += backend::page_transport();
    script += page_script_tail;
    return script;
}

namespace core {

void handle_page_request(runtime& rt, page_request const& request, std::function<void(page_response)> reply) {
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
    auto const text = request.read_body ? request.read_body(max_body_bytes) : std::nullopt;
    json const body = text && text->size() <= max_body_bytes ? json::parse(*text, nullptr, false) : json();
    if (!body.is_object()) {
        reply(error_response(400, "a page call's body is a JSON object"));
        return;
    }
    auto const args = body.find("args");
    auto const href = body.find("href");
    std::string const label(request.webview);
    caller const who = identify_caller(label, label, *request.origin,
                                       href != body.end() && href->is_string()
                                           ? std::optional<std::string>(href->get<std::string>())
                                           : std::nullopt);
    dispatch_page_call(rt, who, name, args == body.end() ? "{}" : args->dump(),
                       [reply = std::move(reply)](bool ok, std::string value) {
                           reply(ok ? page_response{200, std::move(value)} : error_response(400, value));
                       });
}

} // namespace core

} // namespace fw
