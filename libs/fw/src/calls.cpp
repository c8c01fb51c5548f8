#include "calls.hpp"

#include "catalogue.hpp"

#include <algorithm>
#include <memory>
#include <url/url.hpp>

namespace fw {

namespace {

using json = nlohmann::json;

void answer_command(runtime& rt, std::string_view name, std::string_view args, call_answer answer) {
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
}

void answer_operation(runtime& rt, caller const& who, operation_info const& operation, std::string_view args,
                      call_answer const& answer) {
    std::string const name(operation.name);
    if (!who.local && !operation.remote_refusal.empty()) {
        answer(false, name + ": " + std::string(operation.remote_refusal));
        return;
    }
    json const parsed = parse_json_text(args);
    if (!parsed.is_object()) {
        answer(false, "invalid args for " + name + ": the arguments must be a JSON object");
        return;
    }
    if (!operation.handler) {
        answer(false, name + " is not available on this platform yet");
        return;
    }
    try {
        auto const ran = operation.handler(operation_call{rt, who, operation.name, parsed});
        if (ran)
            answer(true, ran->dump());
        else
            answer(false, ran.error().message());
    } catch (bad_arguments const& e) {
        answer(false, "invalid args for " + name + ": " + e.message);
    } catch (json::exception const& e) {
        answer(false, "invalid args for " + name + ": " + e.what());
    } catch (std::exception const& e) {
        answer(false, name + " failed: " + e.what());
    }
}

} // namespace

void dispatch_page_call(runtime& rt, caller const& who, std::string_view name, std::string_view args,
                        call_answer answer) {
    switch (rt.description.access.decide(name, who)) {
    case verdict::refused:
        answer(false, refusal_text(name));
        return;
    case verdict::command:
        answer_command(rt, name, args, std::move(answer));
        return;
    case verdict::operation:
        // The table grants operations of the catalogue only.
        answer_operation(rt, who, *find_operation(name), args, answer);
        return;
    }
}

caller identify_caller(std::string window, std::string webview, std::string_view origin,
                       std::optional<std::string> const& reported_href) {
    caller who{.window = std::move(window),
               .webview = std::move(webview),
               .local = false,
               .address = {},
               .origin = std::string(origin),
               .top_document = false};
    if (origin == backend::builtin_origin()) {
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
    // Tray icons leave the tray as their resources go; the menu bars that the page's menus made go with the
    // refresh.
    std::erase_if(rt.resources, [webview](held_resource const& r) { return r.webview == webview; });
    refresh_menus(rt);
}

held_resource* runtime::find_resource(std::uint32_t id) noexcept {
    auto const found = std::ranges::find(resources, id, &held_resource::id);
    return found == resources.end() ? nullptr : &*found;
}

std::uint32_t hold_image(runtime& rt, std::string_view webview, held_image image) {
    std::uint32_t const id = rt.next_page_id++;
    rt.resources.push_back({id, std::string(webview), std::move(image)});
    return id;
}

void deliver_event(runtime& rt, std::string_view webview, std::string_view origin, std::uint64_t handler,
                   nlohmann::json const& message) {
    run_in_page(rt, webview,
                "if (window.__FW_IPC__ && location.origin === " + json(std::string(origin)).dump() +
                    ") window.__FW_IPC__.deliver(" + std::to_string(handler) + ", " + message.dump() + ");");
}

void run_in_page(runtime& rt, std::string_view webview, std::string const& script) {
    if (auto const* window = rt.find_window(webview))
        backend::run_in_page(*window->native, script);
}

json parse_json_text(std::string_view text) {
    if (text.contains('\0'))
        return json(json::value_t::discarded);
    return json::parse(text, nullptr, false);
}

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

} // namespace fw
