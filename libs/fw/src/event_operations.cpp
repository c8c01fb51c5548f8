// The event operations: pages listen to events of a name and emit them, to pages and to the application.
#include "arguments.hpp"
#include "operations.hpp"
#include "page_state.hpp"

#include <algorithm>
#include <fw/access.hpp>

namespace fw {

namespace {

using json = nlohmann::json;

std::string event_name(json const& args) {
    std::string name = string_member(args, "event");
    if (!event_bus::is_valid_name(name))
        throw bad_arguments{"invalid event name '" + name + "': use letters, digits, '-', '/', ':' and '_'"};
    return name;
}

// The message that reaches a page's callback; JSON is also a script expression. The script runs in whatever
// document is on top when it arrives, and delivers only there where that document is of the listener's
// origin: callback numbers are per document, and another document's number must never reach it.
void deliver(runtime& rt, page_listener const& listener, json const& payload) {
    deliver_event(rt, listener.webview, listener.origin, listener.handler,
                  {{"event", listener.event}, {"id", listener.id}, {"payload", payload}});
}

// Sends an event to page listeners; `target` limits it to one web view.
void emit_to_pages(runtime& rt, std::string const& event, json const& payload, std::string const* target) {
    // A delivery may lead to new registrations; deliver to the listeners present now.
    std::vector<page_listener> const listeners = rt.page_listeners;
    for (auto const& listener : listeners)
        if (listener.event == event && (!target || listener.webview == *target))
            deliver(rt, listener, payload);
}

answer add_page_listener(operation_call const& call, std::string event) {
    // Events are delivered into the top document only; a frame's listener would hand them to another
    // document.
    if (!call.who.top_document)
        return fail(std::string(call.name) +
                    ": only the top document of a web view can listen; frames get no events");
    auto const held = std::ranges::count(call.rt.page_listeners, call.who.webview, &page_listener::webview);
    if (held >= static_cast<std::ptrdiff_t>(max_page_listeners))
        return fail(std::string(call.name) + ": a page may hold at most " +
                    std::to_string(max_page_listeners) + " listeners");
    std::uint64_t const handler = number_member(call.args, "handler");
    listener_id const id = call.rt.take_page_id();
    call.rt.page_listeners.push_back({id, call.who.webview, call.who.origin, std::move(event), handler});
    return id;
}

json payload_of(json const& args) {
    auto const payload = args.find("payload");
    return payload == args.end() ? json(nullptr) : *payload;
}

} // namespace

answer event_listen(operation_call const& call) {
    return add_page_listener(call, event_name(call.args));
}

answer event_listen_to_app(operation_call const& call) {
    return add_page_listener(call, "app-notification:" + event_name(call.args));
}

answer event_unlisten(operation_call const& call) {
    auto const id = number_member(call.args, "id");
    // A page removes only its own web view's listeners.
    std::erase_if(call.rt.page_listeners,
                  [&](page_listener const& l) { return l.id == id && l.webview == call.who.webview; });
    return nullptr;
}

answer event_emit(operation_call const& call) {
    std::string const event = event_name(call.args);
    json const payload = payload_of(call.args);
    call.rt.events.emit(event, payload.dump());
    emit_to_pages(call.rt, event, payload, nullptr);
    return nullptr;
}

answer event_emit_to(operation_call const& call) {
    std::string const event = event_name(call.args);
    json const payload = payload_of(call.args);
    // The target "app" is the application's own listeners; any other names a web view.
    std::string const target = string_member(call.args, "target");
    if (target == "app")
        call.rt.events.emit(event, payload.dump());
    else
        emit_to_pages(call.rt, event, payload, &target);
    return nullptr;
}

} // namespace fw
