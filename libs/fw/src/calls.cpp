// Page calls: the caller as the engine attests it, and one call decided by the access rules and answered
// once, by a program command or by an operation of the catalogue.
#include "calls.hpp"

#include "arguments.hpp"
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

void answer_operation(runtime& rt, caller const& who, operation_info const& operation, json const& args,
                      call_answer const& answer) {
    std::string const name(operation.name);
    if (!who.local && !operation.remote_refusal.empty()) {
        answer(false, name + ": " + std::string(operation.remote_refusal));
        return;
    }
    if (!args.is_object()) {
        answer(false, "invalid args for " + name + ": the arguments must be a JSON object");
        return;
    }
    if (!operation.handler) {
        answer(false, name + " is not available on this platform yet");
        return;
    }
    try {
        auto const ran = operation.handler(operation_call{rt, who, operation.name, args});
        if (ran)
            answer(true, ran->dump());
        else
            answer(false, ran.error().message());
    } catch (bad_arguments const& e) {
        answer(false, "invalid args for " + name + ": " + e.message);
    } catch (json::exception const&) {
        // Every handler reads its arguments through the readers; the JSON library's own text never reaches
        // a page.
        answer(false, "invalid args for " + name + ": the arguments do not fit");
    } catch (std::exception const& e) {
        answer(false, name + " failed: " + e.what());
    }
}

} // namespace

void dispatch_parsed_page_call(runtime& rt, caller const& who, std::string_view name, json const& args,
                               call_answer answer) {
    auto const decided = rt.description.access.decide(name, who);
    switch (decided.verdict) {
    case verdict::refused:
        answer(false, refusal_text(name));
        return;
    case verdict::command:
        answer_command(rt, name, args.dump(), std::move(answer));
        return;
    case verdict::operation:
        answer_operation(rt, who, *decided.operation, args, answer);
        return;
    }
}

caller attested_caller(std::string window, std::string webview, std::string_view origin) {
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
    // The origin's root, until the page reports where on it it is.
    auto attested = url::parse(origin);
    if (attested && attested->origin() != "null")
        who.address = std::move(attested);
    return who;
}

void take_reported_address(caller& who, std::string_view reported_href) {
    if (who.local || !who.address)
        return;
    auto reported = url::parse(reported_href);
    if (reported && reported->origin() == who.address->origin())
        who.address = std::move(reported);
}

caller identify_caller(std::string window, std::string webview, std::string_view origin,
                       std::optional<std::string> const& reported_href) {
    caller who = attested_caller(std::move(window), std::move(webview), origin);
    if (reported_href)
        take_reported_address(who, *reported_href);
    return who;
}

json parse_json_text(std::string_view text) {
    if (text.contains('\0'))
        return json(json::value_t::discarded);
    return json::parse(text, nullptr, false);
}

} // namespace fw
