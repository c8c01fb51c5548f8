#include "description.hpp"

#include <fstream>
#include <fw/content.hpp>
#include <gtest/gtest.h>
#include <sstream>

namespace {

std::string read_file(char const* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(content_server, serves_the_start_page_for_every_path) {
    auto description = kestrova::make_description();
    ASSERT_TRUE(description) << description.error().message();
    auto server = fw::content_server::create(description->content);
    ASSERT_TRUE(server) << server.error().message();

    // The carried bytes expand to exactly the page that the build produced from frontend/index.html.
    std::string const page = read_file(KESTROVA_BUILT_START_PAGE);
    ASSERT_FALSE(page.empty());
    for (auto const* path : {"/", "/index.html", "", "/missing", "/deep/er/path.js", "/index.html/"}) {
        SCOPED_TRACE(path);
        auto const& served = server->serve(path);
        EXPECT_EQ(served.mime_type, "text/html");
        EXPECT_EQ(served.body, page);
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
