// libFuzzer target for the reading of one page call (fw::core::handle_page_request). The input is five
// lines: options, origin, method, encoded name, and the body (the rest). Options: 'n' no origin, 'x' no
// readable body, 'L' the body padded with spaces to the size limit, 'O' to past it, 'o' and 'e' the web view
// "other" or none. Properties: one answer, with a known status and a JSON body; 403 and 404 for exactly what
// is no call; no body read for those, nor for a remote page in a web view that no rule names; the reader is
// asked for the limit once at most, and a body past it is refused before it is parsed; nothing nested deeper
// than 128 levels is accepted; a command receives the arguments the page sent.

#include "fuzz_runtime.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace {

using json = nlohmann::json;
constexpr std::size_t limit = fw::core::max_page_body_bytes;

[[noreturn]] void fail(char const* what) {
    __builtin_fprintf(stderr, "page_call_fuzzer: property violated: %s\n", what);
    std::abort();
}

std::string_view next_line(std::string_view& input) {
    auto const end = input.find('\n');
    auto const line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

// The deepest nesting of arrays and objects, outside strings; exact for a JSON text.
std::size_t depth_of(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// A JSON text; the reader alone would take a NUL for the end of the text.
bool is_json(std::string_view text) {
    return !text.contains('\0') && json::accept(text);
}

std::optional<std::string> command_args; // what the command handler received

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    fw::runtime& rt = fuzz::test_runtime();
    rt.commands = [](fw::command_request const& request, fw::command_responder const& respond) {
        command_args = std::string(request.args);
        respond.resolve(std::string(request.args));
        return true;
    };

    std::string_view input(reinterpret_cast<char const*>(data), size);
    std::string_view const options = next_line(input);
    std::string_view const origin = next_line(input);
    std::string_view const method = next_line(input);
    std::string_view const name = next_line(input);
    std::string body(input);
    if (options.contains('L') && body.size() < limit)
        body.resize(limit, ' ');
    if (options.contains('O') && body.size() <= limit + 1)
        body.resize(limit + 1 + body.size() % 7, ' ');
    bool const readable = !options.contains('x');

    int reads = 0;
    fw::core::page_request const request{
        .webview = options.contains('e')   ? ""
                   : options.contains('o') ? "other"
                                           : "main",
        .origin = options.contains('n') ? std::nullopt : std::optional<std::string_view>(origin),
        .method = method,
        .name = name,
        .read_body = [&](std::size_t asked) -> std::optional<std::string> {
            if (++reads > 1)
                fail("the body is read more than once");
            if (asked != limit)
                fail("the reader is asked for other than the body limit");
            if (!readable)
                return std::nullopt;
            // As a backend's reader: at most the limit and one byte more.
            return body.substr(0, asked + 1);
        },
    };
    command_args.reset();
    int answers = 0;
    fw::core::page_response answer;
    fw::core::handle_page_request(rt, request, [&](fw::core::page_response r) {
        ++answers;
        answer = std::move(r);
    });

    if (answers != 1)
        fail("the call is not answered exactly once");
    if (answer.status != 200 && answer.status != 400 && answer.status != 403 && answer.status != 404 &&
        answer.status != 413)
        fail("an unknown status");
    if (!is_json(answer.body))
        fail("the answer body is not JSON");

    // What is no call, and a remote caller whom no rule could grant, are answered before the body is read
    // (the built-in pages may always reach the program's commands).
    bool const no_call = options.contains('n') || method != "POST";
    bool const no_address = !no_call && (request.webview.empty() || name.empty());
    if ((answer.status == 403) != no_call || (answer.status == 404) != no_address)
        fail("403 and 404 do not answer exactly what is no call and no call address");
    bool const ungranted_remote = request.webview == "other" && origin != fw::builtin_content_origin();
    if (reads != 0 && (no_call || no_address || ungranted_remote))
        fail("the body is read before the caller could be granted the call");

    bool const read = reads == 1 && readable;
    bool const too_large = read && body.size() > limit;
    if (too_large != (answer.status == 413))
        fail("413 does not answer exactly the bodies past the limit");
    bool const nesting_refused =
        answer.status == 400 && answer.body == R"("a page call's body is nested deeper than 128 levels")";
    if (read && !too_large && is_json(body)) {
        if ((depth_of(body) > fw::core::max_page_depth) != nesting_refused)
            fail("the nesting limit refuses other than the bodies deeper than 128 levels");
    } else if (nesting_refused && !read) {
        fail("the nesting limit refuses a body that was not read");
    }
    if (answer.status == 200 && (!read || too_large || !is_json(body) ||
                                 depth_of(body) > fw::core::max_page_depth || !json::parse(body).is_object()))
        fail("a call is answered 200 without a JSON object within the limits as its body");
    if (command_args) {
        if (!read || !is_json(body) || !is_json(*command_args))
            fail("a command receives arguments that are no JSON text");
        json const sent = json::parse(body);
        json const expected = sent.contains("args") ? sent["args"] : json::object();
        if (json::parse(*command_args) != expected)
            fail("a command receives other arguments than the page sent");
    }

    // The next call meets a fresh page in each window.
    for (auto const& window : rt.windows) {
        fw::core::document_replaced(rt, *window.native);
        (void)fuzz::take_scripts(*window.native);
    }
    return 0;
}
