// One page call as a backend hands it over: what the engine attests, the encoded name and the body.
#include "backend.hpp"
#include "calls.hpp"

#include <fw/content.hpp>
#include <gtest/gtest.h>

namespace {

fw::access_table remote_rule() {
    return fw::access_table::create({{.identifier = "remote",
                                      .windows = {"main"},
                                      .webviews = {},
                                      .local = false,
                                      .remote = {"https://*.example.com/*"},
                                      .permissions = {"app:default"}}})
        .value();
}

struct channel : testing::Test {
    fw::runtime rt{
        .description = {.package = {.name = "Test App",
                                    .version = {1, 0, 0},
                                    .package_name = "",
                                    .description = "",
                                    .authors = ""},
                        .identifier = "org.example.testapp",
                        .content = {},
                        .default_window_icon = {},
                        .access = remote_rule()},
        .commands =
            [](fw::command_request const& request, fw::command_responder const& respond) {
                respond.resolve(
                    nlohmann::json(std::string(request.name) + " " + std::string(request.args)).dump());
                return true;
            },
    };
    int bodies_read = 0;

    fw::core::page_response call(std::optional<std::string_view> origin, std::string_view method,
                                 std::string_view webview, std::string_view name,
                                 std::optional<std::string> body) {
        fw::core::page_request const request{
            .webview = webview,
            .origin = origin,
            .method = method,
            .name = name,
            .read_body = [&, body](std::size_t limit) -> std::optional<std::string> {
                ++bodies_read;
                EXPECT_GE(limit, std::size_t{1} << 20);
                return body;
            },
        };
        std::optional<fw::core::page_response> answer;
        fw::core::handle_page_request(rt, request, [&](fw::core::page_response r) {
            EXPECT_FALSE(answer) << "answered twice";
            answer = std::move(r);
        });
        EXPECT_TRUE(answer) << "not answered";
        return answer.value_or(fw::core::page_response{0, ""});
    }
};

TEST_F(channel, refuses_what_is_no_call_before_reading_the_body) {
    struct case_t {
        char const* name;
        std::optional<std::string_view> origin;
        char const* method;
        char const* webview;
        char const* operation;
        int status;
        char const* body;
    };
    case_t const cases[] = {
        {"no origin", std::nullopt, "POST", "main", "app%3Aname", 403,
         R"("page calls are POST requests with an Origin")"},
        {"a GET", "https://app.example.com", "GET", "main", "app%3Aname", 403,
         R"("page calls are POST requests with an Origin")"},
        {"method in lower case", "https://app.example.com", "post", "main", "app%3Aname", 403,
         R"("page calls are POST requests with an Origin")"},
        {"a web view that is none of ours", "https://app.example.com", "POST", "", "app%3Aname", 404,
         R"("no such page-call address")"},
        {"no name", "https://app.example.com", "POST", "main", "", 404, R"("no such page-call address")"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = call(c.origin, c.method, c.webview, c.operation, R"({"args":{}})");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(bodies_read, 0);
}

TEST_F(channel, reads_the_name_the_arguments_and_the_reported_address) {
    std::string const builtin(fw::builtin_content_origin());
    struct case_t {
        char const* name;
        std::string origin;
        char const* operation;
        std::optional<std::string> body;
        int status;
        char const* answer;
    };
    case_t const cases[] = {
        {"operation", "https://app.example.com", "app%3Aname",
         R"({"args":{},"href":"https://app.example.com/x"})", 200, R"("Test App")"},
        {"no arguments member", "https://app.example.com", "app%3Aversion", "{}", 200, R"("1.0.0")"},
        // The reported address counts only on the attested origin.
        {"address of another origin", "https://outside.example", "app%3Aname",
         R"({"href":"https://app.example.com/"})", 400, R"("Command app:name not allowed by ACL")"},
        {"opaque origin", "null", "app%3Aname", R"({"href":"https://app.example.com/"})", 400,
         R"("Command app:name not allowed by ACL")"},
        // Built-in pages reach the command handler with the arguments as JSON text.
        {"command", builtin, "greet", R"({"args":{"to":"you"}})", 200, R"("greet {\"to\":\"you\"}")"},
        {"decoded name", builtin, "say%20hi%E2%9C%93", R"({"args":[1]})", 200, R"("say hi✓ [1]")"},
        // Ill-formed UTF-8 in the name is replaced, never passed on.
        {"ill-formed name", builtin, "a%FFb", "{}", 200, R"("a\ufffdb {}")"},
        {"body not an object", builtin, "greet", "[]", 400, R"("a page call's body is a JSON object")"},
        {"body not JSON", builtin, "greet", "{", 400, R"("a page call's body is a JSON object")"},
        {"unreadable body", builtin, "greet", std::nullopt, 400, R"("a page call's body is a JSON object")"},
        {"empty body", builtin, "greet", "", 400, R"("a page call's body is a JSON object")"},
        // The JSON reader would stop at a NUL and take the object before it.
        {"a NUL before more", builtin, "greet", std::string("{\"args\":1}\0{", 12), 400,
         R"("a page call's body is a JSON object")"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = call(c.origin, "POST", "main", c.operation, c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(nlohmann::json::parse(answer.body), nlohmann::json::parse(c.answer));
    }
}

TEST_F(channel, refuses_a_caller_by_its_origin_before_reading_the_body) {
    struct case_t {
        char const* name;
        char const* origin;
        char const* operation;
    };
    case_t const cases[] = {
        {"other origin", "https://outside.example", "app%3Aname"},
        {"opaque origin", "null", "app%3Aname"},
        {"same host, other scheme", "http://app.example.com", "app%3Aname"},
        {"a command from a remote page", "https://app.example.com", "greet"},
        {"an operation no rule grants", "https://app.example.com", "window%3Aclose"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = call(c.origin, "POST", "main", c.operation, R"({"args":{}})");
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(answer.body.find("not allowed by ACL") != std::string::npos) << answer.body;
    }
    EXPECT_EQ(bodies_read, 0);
}

TEST_F(channel, bounds_the_size_and_the_nesting_of_a_body) {
    std::string const builtin(fw::builtin_content_origin());
    auto const nested = [](std::size_t levels) {
        // The body object is one level; the arguments hold the rest.
        return R"({"args":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    std::size_t const limit = fw::core::max_page_body_bytes;
    struct case_t {
        char const* name;
        std::string body;
        int status;
        std::string answer;
    };
    case_t const cases[] = {
        {"as deep as allowed", nested(128), 200, "greet " + nested(128).substr(8, 254)},
        {"one level deeper", nested(129), 400, "a page call's body is nested deeper than 128 levels"},
        // Far deeper than any stack would take if it were read, copied or written out recursively.
        {"200,000 levels", nested(200'000), 400, "a page call's body is nested deeper than 128 levels"},
        {"deep and malformed", std::string(200'000, '['), 400,
         "a page call's body is nested deeper than 128 levels"},
        {"as large as allowed", R"({"args":")" + std::string(limit - 11, 'x') + R"("})", 200,
         "greet \"" + std::string(limit - 11, 'x') + "\""},
        // A reader hands over at most one byte more than asked for.
        {"one byte more", R"({"args":")" + std::string(limit - 10, 'x') + R"("})", 413,
         "a page call's body is larger than 1 MiB"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = call(builtin, "POST", "main", "greet", c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(nlohmann::json::parse(answer.body), nlohmann::json(c.answer));
    }
}

} // namespace
