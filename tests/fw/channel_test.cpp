// One page call as a backend hands it over: what the engine attests, the encoded name and the body.
#include "backend.hpp"
#include "calls.hpp"

#include <algorithm>
#include <fw/content.hpp>
#include <gtest/gtest.h>
#include <span>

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
        return answer.value_or(fw::core::page_response{0, "", {}});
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

TEST_F(channel, every_answer_is_json_not_kept_and_readable_by_the_calling_origin) {
    std::string const builtin(fw::builtin_content_origin());
    using headers = std::vector<fw::core::http_header>;
    auto const for_origin = [](std::string origin) {
        return headers{{"Content-Type", "application/json"},
                       {"Cache-Control", "no-store"},
                       {"Access-Control-Allow-Origin", std::move(origin)}};
    };
    struct case_t {
        char const* name;
        std::optional<std::string> origin;
        char const* method;
        char const* operation;
        int status;
        headers expected;
    };
    case_t const cases[] = {
        {"an answer", "https://app.example.com", "POST", "app%3Aname", 200,
         for_origin("https://app.example.com")},
        {"a command's answer", builtin, "POST", "greet", 200, for_origin(builtin)},
        {"a refused caller", "https://outside.example", "POST", "app%3Aname", 400,
         for_origin("https://outside.example")},
        {"an opaque origin", "null", "POST", "app%3Aname", 400, for_origin("null")},
        {"a GET with an origin", "https://app.example.com", "GET", "app%3Aname", 403,
         for_origin("https://app.example.com")},
        {"no origin", std::nullopt, "POST", "app%3Aname", 403,
         headers{{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = call(c.origin ? std::optional<std::string_view>(*c.origin) : std::nullopt,
                                 c.method, "main", c.operation, R"({"args":{}})");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.headers, c.expected);
    }
}

TEST_F(channel, answers_the_preflight_of_an_origin_the_rules_know) {
    std::string const builtin(fw::builtin_content_origin());
    using headers = std::vector<fw::core::http_header>;
    auto const allowed = [](std::string origin) {
        return headers{{"Cache-Control", "no-store"},
                       {"Access-Control-Allow-Origin", std::move(origin)},
                       {"Access-Control-Allow-Methods", "POST"},
                       {"Access-Control-Allow-Headers", "Content-Type"}};
    };
    auto const refused = [](std::optional<std::string> origin) {
        headers fields{{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
        if (origin)
            fields.push_back({"Access-Control-Allow-Origin", std::move(*origin)});
        return fields;
    };
    struct case_t {
        char const* name;
        std::optional<std::string> origin;
        char const* webview;
        char const* operation;
        int status;
        headers expected;
    };
    case_t const cases[] = {
        {"a known origin", "https://app.example.com", "main", "app%3Aname", 204,
         allowed("https://app.example.com")},
        // The origin is asked about, not the name: the call itself then gets its refusal's text.
        {"a known origin, a name it is not granted", "https://app.example.com", "main", "window%3Aclose", 204,
         allowed("https://app.example.com")},
        {"the built-in origin", builtin, "main", "greet", 204, allowed(builtin)},
        {"a stranger", "https://outside.example", "main", "app%3Aname", 403,
         refused("https://outside.example")},
        {"same host, other scheme", "http://app.example.com", "main", "app%3Aname", 403,
         refused("http://app.example.com")},
        {"an opaque origin", "null", "main", "app%3Aname", 403, refused("null")},
        {"no origin", std::nullopt, "main", "app%3Aname", 403, refused(std::nullopt)},
        // The rule names window "main" only.
        {"a known origin in another window", "https://app.example.com", "other", "app%3Aname", 403,
         refused("https://app.example.com")},
        {"a web view that is none of ours", "https://app.example.com", "", "app%3Aname", 403,
         refused("https://app.example.com")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = call(c.origin ? std::optional<std::string_view>(*c.origin) : std::nullopt,
                                 "OPTIONS", c.webview, c.operation, "");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.headers, c.expected);
        EXPECT_EQ(answer.body, c.status == 204 ? "" : R"("page calls are POST requests with an Origin")");
    }
    EXPECT_EQ(bodies_read, 0);
}

TEST(bounded_body, reads_until_the_end_or_one_byte_past_the_limit) {
    struct case_t {
        char const* name;
        std::size_t body;                // bytes the request holds
        std::size_t per_read;            // the most a read gives
        bool fails = false;              // the second read fails
        std::optional<std::size_t> read; // what the reader answers, by size
    };
    std::size_t const limit = 100'000;
    case_t const cases[] = {
        {"empty", 0, 16384, false, 0},
        {"one short read", 10, 16384, false, 10},
        {"many reads", 70'000, 16384, false, 70'000},
        {"reads shorter than asked", 70'000, 1000, false, 70'000},
        {"exactly the limit", limit, 16384, false, limit},
        {"past the limit", 5 * limit, 16384, false, limit + 1},
        {"a read that fails", 70'000, 16384, true, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const source(c.body, 'x');
        std::size_t at = 0;
        int reads = 0;
        auto const body = fw::core::read_bounded_body(
            limit, [&](std::span<char> buffer) -> std::optional<fw::core::body_chunk> {
                if (c.fails && ++reads == 2)
                    return std::nullopt;
                std::size_t const got = std::min({buffer.size(), c.per_read, source.size() - at});
                std::copy_n(source.data() + at, got, buffer.data());
                at += got;
                // A reader that cannot tell the end says so with a read of nothing.
                return fw::core::body_chunk{got, c.per_read >= buffer.size() && got < buffer.size()};
            });
        EXPECT_EQ(body ? std::optional<std::size_t>(body->size()) : std::nullopt, c.read);
        // Never more is asked of the request than one byte past the limit.
        EXPECT_LE(at, limit + 1);
    }
}

} // namespace
