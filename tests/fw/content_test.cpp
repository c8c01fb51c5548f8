// The built-in content: a Brotli table expanded once and served on the built-in origin.
#include "runtime.hpp"

#include <brotli/encode.h>
#include <fw/content.hpp>
#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                      text.size(), reinterpret_cast<std::uint8_t const*>(text.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

struct built_in_content : testing::Test {
    std::vector<std::uint8_t> const index = compress("<p>home</p>");
    std::vector<std::uint8_t> const script = compress("let x = 1;");
    fw::runtime rt{.content =
                       fw::content_server::create({{"/index.html", index}, {"/app.js", script}}).value()};
};

TEST_F(built_in_content, serves_each_asset_and_the_index_for_every_other_path) {
    struct case_t {
        char const* path;
        char const* mime_type;
        char const* body;
    };
    case_t const cases[] = {
        {"/", "text/html", "<p>home</p>"},
        {"/index.html", "text/html", "<p>home</p>"},
        {"", "text/html", "<p>home</p>"},
        {"/app.js", "text/javascript", "let x = 1;"},
        {"/missing", "text/html", "<p>home</p>"},
        {"/app.js/", "text/html", "<p>home</p>"},
        {"/deep/er/app.js", "text/html", "<p>home</p>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto const& served = rt.content.serve(c.path);
        EXPECT_EQ(served.mime_type, c.mime_type);
        EXPECT_EQ(served.body, c.body);
    }
}

TEST_F(built_in_content, answers_only_addresses_on_the_built_in_origin) {
    std::string const origin(fw::builtin_content_origin());
    struct case_t {
        std::string address;
        std::optional<std::string> body;
        char const* type;
    };
    case_t const cases[] = {
        {origin + "/", "<p>home</p>", "text/html"},
        {origin + "/app.js?v=2#top", "let x = 1;", "text/javascript"}, // query and fragment aside
        {origin + "/elsewhere", "<p>home</p>", "text/html"},
        {origin + ".evil.example/", std::nullopt, ""},
        {"https://app.example.com/app.js", std::nullopt, ""},
        {"not an address", std::nullopt, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        auto const served = fw::core::serve_content(rt, c.address);
        EXPECT_EQ(served ? std::optional<std::string>(served->body) : std::nullopt, c.body);
        // Its type is its one header: no content security policy.
        if (served) {
            EXPECT_EQ(served->headers, (std::vector<fw::core::http_header>{{"Content-Type", c.type}}));
        }
    }
}

TEST(content_server, refuses_a_table_it_cannot_serve) {
    static constexpr std::uint8_t not_brotli[] = {0x1b, 0x00, 0x00, 0xff, 0xff};
    struct case_t {
        char const* name;
        std::vector<fw::asset> table;
        char const* error;
    };
    std::vector<case_t> const cases = {
        {"corrupt data", {{"/index.html", not_brotli}}, "built-in asset /index.html: brotli: "},
        {"empty data", {{"/index.html", {}}}, "built-in asset /index.html: brotli: truncated stream"},
        {"no index", {}, "the built-in content has no /index.html"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = fw::content_server::create(c.table);
        ASSERT_FALSE(server);
        EXPECT_TRUE(server.error().message().starts_with(c.error)) << server.error().message();
    }
}

TEST(content_server, names_the_type_by_extension) {
    EXPECT_EQ(fw::mime_type_for("/a/index.html"), "text/html");
    EXPECT_EQ(fw::mime_type_for("/bridge.js"), "text/javascript");
    EXPECT_EQ(fw::mime_type_for("/index.html.bak"), "application/octet-stream");
}

} // namespace
