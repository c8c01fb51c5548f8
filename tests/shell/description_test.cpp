// The program's application description: identity from the settings, the start page and the window icon it
// carries, and the access rules it gives its pages.
#include "description.hpp"

#include <cstring>
#include <fstream>
#include <fw/access.hpp>
#include <fw/content.hpp>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <kestrova/settings.hpp>
#include <sstream>

namespace {

using kestrova::settings::primary_game_domain;
using kestrova::settings::secondary_game_domain;

fw::app_description const& description() {
    static fw::app_description const d = kestrova::make_description().value();
    return d;
}

std::string read_file(char const* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string page_on(std::string_view domain, std::string_view host = "play") {
    return "https://" + std::string(host) + "." + std::string(domain) + "/";
}

TEST(description, carries_identity_from_the_settings) {
    auto const& d = description();
    EXPECT_EQ(d.package.name, kestrova::settings::product_name);
    EXPECT_EQ(d.package.version.to_string(), kestrova::settings::version);
    EXPECT_EQ(d.package.package_name, kestrova::settings::package_name);
    EXPECT_EQ(d.package.description, kestrova::settings::package_description);
    EXPECT_EQ(d.package.authors, kestrova::settings::package_authors);
    // The identifier is the primary domain's labels reversed, then the product name in lower case.
    EXPECT_EQ(d.identifier, "com.kestrova.kestrova");
    EXPECT_EQ(d.identifier, kestrova::settings::identifier);
}

TEST(description, carries_the_start_page_as_built) {
    auto const server = fw::content_server::create(description().content);
    ASSERT_TRUE(server) << server.error().message();
    ASSERT_EQ(description().content.size(), 1u);
    EXPECT_EQ(description().content[0].key, "/index.html");
    // The carried bytes expand to exactly the page that the build produced from frontend/index.html.
    std::string const page = read_file(KESTROVA_BUILT_START_PAGE);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(server->serve("/").body, page);
    EXPECT_EQ(server->serve("/").mime_type, "text/html");
}

TEST(description, window_icon_is_the_32px_image) {
    auto const& icon = description().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.pixels.size(), 4096u);

    GError* error = nullptr;
    GdkPixbuf* png = gdk_pixbuf_new_from_file(KESTROVA_ICON_32_PNG, &error);
    ASSERT_NE(png, nullptr) << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
    ASSERT_EQ(gdk_pixbuf_get_height(png), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
    auto const stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(png));
    guchar const* pixels = gdk_pixbuf_read_pixels(png);
    for (std::size_t row = 0; row < 32; ++row)
        EXPECT_EQ(std::memcmp(pixels + row * stride, icon.pixels.data() + row * 128, 128), 0)
            << "row " << row;
    g_object_unref(png);
}

TEST(description, the_game_pages_get_the_start_page_operations_and_never_the_command) {
    auto const& granted = description().access.granted();
    EXPECT_EQ(granted.size(), 92u);
    std::string const primary = "https://*." + std::string(primary_game_domain) + "/*";
    std::string const secondary = "https://*." + std::string(secondary_game_domain) + "/*";
    for (auto const& [name, entries] : granted) {
        SCOPED_TRACE(name);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_TRUE(entries[0].local);
        EXPECT_EQ(entries[1].remote->text(), primary);
        EXPECT_EQ(entries[2].remote->text(), secondary);
        for (auto const& entry : entries) {
            ASSERT_EQ(entry.windows.size(), 1u);
            EXPECT_EQ(entry.windows.front().text(), "main");
        }
    }

    struct case_t {
        char const* name;
        char const* operation;
        std::optional<std::string> address; // none: the start page
        fw::verdict expected;
    };
    using enum fw::verdict;
    case_t const cases[] = {
        {"start page", "window:is_maximized", std::nullopt, operation},
        {"game page", "window:is_maximized", page_on(primary_game_domain), operation},
        {"two levels below", "app:name", page_on(primary_game_domain, "deep.play") + "x?y#z", operation},
        {"secondary domain", "app:name", page_on(secondary_game_domain), operation},
        {"bare domain", "app:name", "https://" + std::string(primary_game_domain) + "/", refused},
        {"http game page", "app:name", "http://play." + std::string(primary_game_domain) + "/", refused},
        {"payment page", "app:name",
         "https://checkout." + std::string(kestrova::settings::payment_domain) + "/", refused},
        // The program's command stays with the start page: no rule names it.
        {"command from the start page", "open_external", std::nullopt, command},
        {"command from the game", "open_external", page_on(primary_game_domain), refused},
        {"command from the secondary domain", "open_external", page_on(secondary_game_domain), refused},
        {"close from the game", "window:close", page_on(primary_game_domain), refused},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fw::caller const who{.window = "main",
                             .webview = "main",
                             .local = !c.address,
                             .address = c.address ? url::parse(*c.address) : std::nullopt};
        EXPECT_EQ(description().access.decide(c.operation, who).verdict, c.expected);
    }
}

} // namespace
