#include "calls.hpp"

#include "catalogue.hpp"

#include <algorithm>
#include <fw/content.hpp>
#include <memory>
#include <url/url.hpp>

namespace fw {

namespace {

using json = nlohmann::json;

// A page call whose arguments do not fit the operation; answered with its message.
struct bad_arguments {
    std::string message;
};

json const& member(json const& args, char const* key) {
    auto const found = args.find(key);
    if (found == args.end())
        throw bad_arguments{std::string("missing required key ") + key};
    return *found;
}

std::string string_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (!value.is_string())
        throw bad_arguments{std::string("`") + key + "` must be a string"};
    return value.get<std::string>();
}

std::uint64_t number_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (!value.is_number_unsigned())
        throw bad_arguments{std::string("`") + key + "` must be a non-negative integer"};
    return value.get<std::uint64_t>();
}

std::string event_name(json const& args) {
    std::string name = string_member(args, "event");
    if (!event_bus::is_valid_name(name))
        throw bad_arguments{"invalid event name '" + name + "': use letters, digits, '-', '/', ':' and '_'"};
    return name;
}

// The message that reaches a page's callback; JSON is also a script expression.
void deliver(runtime& rt, page_listener const& listener, json const& payload) {
    json const message = {{"event", listener.event}, {"id", listener.id}, {"payload", payload}};
    backend::run_in_page(rt, listener.webview,
                         "window.__FW_IPC__ && window.__FW_IPC__.deliver(" +
                             std::to_string(listener.handler) + ", " + message.dump() + ");");
}

// Sends an event to page listeners; `target` limits it to one web view.
void emit_to_pages(runtime& rt, std::string const& event, json const& payload, std::string const* target) {
    // A delivery may lead to new registrations; deliver to the listeners present now.
    std::vector<page_listener> const listeners = rt.page_listeners;
    for (auto const& listener : listeners)
        if (listener.event == event && (!target || listener.webview == *target))
            deliver(rt, listener, payload);
}

listener_id add_page_listener(runtime& rt, caller const& who, std::string event, json const& args) {
    listener_id const id = rt.next_page_id++;
    rt.page_listeners.push_back({id, who.webview, std::move(event), number_member(args, "handler")});
    return id;
}

json remove_page_listener(runtime& rt, caller const& who, json const& args) {
    auto const id = number_member(args, "id");
    // A page removes only its own web view's listeners.
    std::erase_if(rt.page_listeners,
                  [&](page_listener const& l) { return l.id == id && l.webview == who.webview; });
    return nullptr;
}

held_resource* find_resource(runtime& rt, caller const& who, json const& args) {
    auto const id = number_member(args, "rid");
    auto const found = std::ranges::find_if(
        rt.resources, [&](held_resource const& r) { return r.id == id && r.webview == who.webview; });
    if (found == rt.resources.end())
        throw bad_arguments{"no resource with id " + std::to_string(id)};
    return &*found;
}

held_image image_from_pixels(json const& args) {
    held_image image;
    auto const width = number_member(args, "width");
    auto const height = number_member(args, "height");
    json const& rgba = member(args, "rgba");
    if (!rgba.is_array() || width > 65535 || height > 65535 || rgba.size() != width * height * 4)
        throw bad_arguments{"`rgba` must hold width x height x 4 bytes"};
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.reserve(rgba.size());
    for (auto const& byte : rgba) {
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
            throw bad_arguments{"`rgba` must hold bytes"};
        image.rgba.push_back(byte.get<std::uint8_t>());
    }
    return image;
}

// The operations that need no platform: events, application identity, held images and resources, and the
// groups whose behaviour is still to come.
std::optional<result<json>> run_portable(runtime& rt, caller const& who, std::string_view name,
                                         json const& args) {
    auto const& package = rt.description.package;
    if (name == "app:name")
        return package.name;
    if (name == "app:version")
        return package.version.to_string();
    if (name == "app:identifier")
        return rt.description.identifier;
    if (name == "app:framework_version")
        return std::string(framework_version);
    if (name == "app:register_listener")
        return add_page_listener(rt, who, "app-notification:" + event_name(args), args);
    if (name == "app:remove_listener" || name == "event:unlisten")
        return remove_page_listener(rt, who, args);
    if (name == "event:listen")
        return add_page_listener(rt, who, event_name(args), args);
    if (name == "event:emit" || name == "event:emit_to") {
        std::string const event = event_name(args);
        auto const payload = args.find("payload");
        json const value = payload == args.end() ? json(nullptr) : *payload;
        if (name == "event:emit") {
            rt.events.emit(event, value.dump());
            emit_to_pages(rt, event, value, nullptr);
            return json(nullptr);
        }
        // The target "app" is the application's own listeners; any other names a web view.
        std::string const target = string_member(args, "target");
        if (target == "app")
            rt.events.emit(event, value.dump());
        else
            emit_to_pages(rt, event, value, &target);
        return json(nullptr);
    }
    if (name == "image:new")
        return hold_image(rt, who.webview, image_from_pixels(args));
    if (name == "image:rgba")
        return find_resource(rt, who, args)->image.rgba;
    if (name == "image:size") {
        auto const& image = find_resource(rt, who, args)->image;
        return json{{"width", image.width}, {"height", image.height}};
    }
    if (name == "resources:close") {
        auto const* resource = find_resource(rt, who, args);
        auto const id = resource->id;
        std::erase_if(rt.resources, [id](held_resource const& r) { return r.id == id; });
        return json(nullptr);
    }
    if (name.starts_with("menu:") || name.starts_with("tray:"))
        return fail(std::string(name) +
                    " is not available yet: " + (name.starts_with("menu:") ? "menus" : "tray icons") +
                    " are not implemented in this version of the framework");
    return std::nullopt;
}

} // namespace

void dispatch_page_call(runtime& rt, caller const& who, std::string_view name, std::string_view args,
                        call_answer answer) {
    switch (rt.description.access.decide(name, who)) {
    case verdict::refused:
        answer(false, refusal_text(name));
        return;
    case verdict::command: {
        if (!rt.commands) {
            answer(false, not_found_text(name));
            return;
        }
        // The handler may answer later; the first answer counts.
        auto once = std::make_shared<call_answer>(std::move(answer));
        command_responder responder{
            .resolve =
                [once](std::string value) {
                    if (auto a = std::exchange(*once, nullptr))
                        a(true, std::move(value));
                },
            .reject =
                [once](std::string message) {
                    if (auto a = std::exchange(*once, nullptr))
                        a(false, std::move(message));
                },
        };
        bool handled = false;
        try {
            handled = rt.commands(command_request{name, args}, responder);
        } catch (std::exception const& e) {
            // A handler that throws before answering fails the call instead of leaving the page waiting.
            if (auto a = std::exchange(*once, nullptr))
                a(false, "Command " + std::string(name) + " failed: " + e.what());
            return;
        }
        if (!handled)
            if (auto a = std::exchange(*once, nullptr))
                a(false, not_found_text(name));
        return;
    }
    case verdict::operation:
        break;
    }

    json const parsed = json::parse(args, nullptr, false);
    if (!parsed.is_object()) {
        answer(false, "invalid args for " + std::string(name) + ": the arguments must be a JSON object");
        return;
    }
    try {
        auto ran = run_portable(rt, who, name, parsed);
        if (!ran)
            ran = backend::invoke_operation(rt, who, name, parsed);
        if (*ran)
            answer(true, (*ran)->dump());
        else
            answer(false, ran->error().message());
    } catch (bad_arguments const& e) {
        answer(false, "invalid args for " + std::string(name) + ": " + e.message);
    } catch (json::exception const& e) {
        answer(false, "invalid args for " + std::string(name) + ": " + e.what());
    } catch (std::exception const& e) {
        answer(false, std::string(name) + " failed: " + e.what());
    }
}

caller identify_caller(std::string window, std::string webview, std::string_view origin,
                       std::optional<std::string> const& reported_href) {
    caller who{.window = std::move(window), .webview = std::move(webview), .local = false, .address = {}};
    if (origin == std::string(builtin_content_scheme) + "://localhost") {
        who.local = true;
        return who;
    }
    auto const attested = url::parse(origin);
    if (!attested || attested->origin() == "null")
        return who;
    if (reported_href) {
        auto const reported = url::parse(*reported_href);
        if (reported && reported->origin() == attested->origin()) {
            who.address = std::string(reported->href());
            return who;
        }
    }
    who.address = std::string(attested->href());
    return who;
}

void forget_page(runtime& rt, std::string_view webview) {
    std::erase_if(rt.page_listeners, [webview](page_listener const& l) { return l.webview == webview; });
    std::erase_if(rt.resources, [webview](held_resource const& r) { return r.webview == webview; });
}

std::uint32_t hold_image(runtime& rt, std::string_view webview, held_image image) {
    std::uint32_t const id = rt.next_page_id++;
    rt.resources.push_back({id, std::string(webview), std::move(image)});
    return id;
}

} // namespace fw
