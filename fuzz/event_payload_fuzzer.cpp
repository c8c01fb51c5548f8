// libFuzzer target for event payloads and command arguments. The input is the JSON text a page sends: the
// program's readers of the open_external event and command take it as they are, and the framework's event
// operations take it as their arguments and as the payload of an event. Properties: no crash, one answer per
// call, the two readers agree, and a listener, native or in a page, receives a payload that parses to the
// JSON the page sent.

#include "calls.hpp"
#include "fuzz_opener.hpp"
#include "fuzz_runtime.hpp"
#include "open_outside.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fw/json_text.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

using json = nlohmann::json;
constexpr std::string_view event = "fuzz/event";

[[noreturn]] void fail(char const* what) {
    __builtin_fprintf(stderr, "event_payload_fuzzer: property violated: %s\n", what);
    std::abort();
}

// A JSON text; the reader alone would take a NUL for the end of the text.
bool is_json(std::string_view text) {
    return !text.contains('\0') && json::accept(text);
}

struct answered {
    bool ok = false;
    std::string value;
};

answered call(fw::caller const& who, std::string_view name, std::string_view args) {
    int answers = 0;
    answered result;
    fw::dispatch_parsed_page_call(fuzz::test_runtime(), who, name, fw::parse_json_text(args),
                                  [&](bool ok, std::string value) {
                                      ++answers;
                                      result = {ok, std::move(value)};
                                  });
    if (answers != 1)
        fail("a call is not answered exactly once");
    // Either answer goes to the page as JSON: a value as it is, a message as a JSON string.
    if (result.ok ? !is_json(result.value) : !is_json(json(result.value).dump()))
        fail("an answer cannot reach the page as JSON");
    return result;
}

void check_readers(std::string_view text) {
    auto const from_event = kestrova::address_from_event(text);
    auto const from_command = kestrova::address_from_command(text);
    if (from_event.has_value() != from_command.has_value() || (from_event && *from_event != *from_command))
        fail("the event and the command read different addresses");
    if (!from_command && !is_json(json(from_command.error()).dump()))
        fail("a command's argument error cannot reach the page");
}

// The payloads in the page deliveries of `scripts`, which hold the message as a JSON expression.
std::vector<json> delivered_payloads(std::vector<std::string> const& scripts) {
    std::vector<json> payloads;
    for (auto const& script : scripts) {
        auto const start = script.find(", ", script.find(".deliver("));
        auto const end = script.rfind(");");
        if (start == std::string::npos || end == std::string::npos || end < start)
            fail("a page delivery is not a call of deliver");
        auto const message = json::parse(script.substr(start + 2, end - start - 2), nullptr, false);
        if (!message.is_object() || !message.contains("payload") || message["event"] != event)
            fail("a page delivery carries no message of the event");
        payloads.push_back(message["payload"]);
    }
    return payloads;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    fw::runtime& rt = fuzz::test_runtime();
    auto& page = *rt.find_window("main")->native;
    check_readers(text);

    std::vector<std::string> received;
    auto const native = rt.events.listen(event, [&](std::string_view p) { received.emplace_back(p); });
    auto const opener = rt.events.listen("open_external", &kestrova::handle_open_external_event);

    // The web view's top document: only it may listen.
    auto const top = [](fw::caller who) {
        who.top_document = true;
        return who;
    };
    for (fw::caller const& who :
         {top(fw::identify_caller("main", "main", fw::builtin_content_origin(), std::nullopt)),
          top(fw::identify_caller("main", "main", fuzz::granted_remote_origin, std::nullopt))}) {
        // The input as the arguments themselves.
        for (char const* name : {"event:listen", "event:unlisten", "event:emit", "event:emit_to",
                                 "app:register_listener", "app:remove_listener"})
            (void)call(who, name, text);
        // What those calls registered is forgotten with the page.
        fw::core::document_replaced(rt, page);
        received.clear();
        (void)fuzz::take_scripts(page);
        (void)fuzz::take_opened();

        // The input as the payload of an event, spliced in as the page sent it.
        if (!is_json(text))
            continue;
        auto const sent = json::parse(text);
        auto const listened = call(who, "event:listen", R"({"event":"fuzz/event","handler":7})");
        if (!listened.ok)
            fail("a page cannot listen");
        std::string const tail = ",\"payload\":" + text + "}";
        bool const emitted =
            call(who, "event:emit", R"({"event":"fuzz/event")" + tail).ok &&
            call(who, "event:emit_to", R"({"event":"fuzz/event","target":"app")" + tail).ok &&
            call(who, "event:emit_to", R"({"event":"fuzz/event","target":"main")" + tail).ok &&
            call(who, "event:emit", R"({"event":"open_external")" + tail).ok;
        if (!emitted)
            fail("a JSON payload is not emitted");
        if (received.size() != 2)
            fail("the native listener does not receive each event once");
        for (auto const& payload : received)
            if (json::parse(payload, nullptr, false) != sent)
                fail("the native listener receives another payload than the page sent");
        auto const in_page = delivered_payloads(fuzz::take_scripts(page));
        if (in_page.size() != 2)
            fail("the page listener does not receive each event once");
        for (auto const& payload : in_page)
            if (payload != sent)
                fail("the page listener receives another payload than the page sent");
        // The program's listener hands on what its reader finds in the payload, as the page sent it.
        auto const opened = fuzz::take_opened();
        auto const address = kestrova::address_from_event(text);
        if (opened.size() != (address ? 1u : 0u) || (address && opened[0].handed != *address))
            fail("the program's listener hands on another address than the payload holds");
        (void)call(who, "event:unlisten", R"({"id":)" + listened.value + "}");
        received.clear();
    }

    rt.events.unlisten(native);
    rt.events.unlisten(opener);
    fw::core::document_replaced(rt, page);
    (void)fuzz::take_scripts(page);
    return 0;
}
