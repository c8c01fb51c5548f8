#include "description.hpp"

#include <cstring>
#include <fw/description.hpp>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace {

TEST(semver, parses_major_minor_patch_only) {
    struct case_t {
        char const* text;
        bool valid;
        fw::semver expected;
    };
    case_t const cases[] = {
        {"0.4.0", true, {0, 4, 0}},
        {"10.20.30", true, {10, 20, 30}},
        {"0.4", false, {}},
        {"0.4.0.0", false, {}},
        {"0.04.0", false, {}},      // leading zero
        {"0.4.0-beta", false, {}},  // pre-release part
        {"0.4.0+build", false, {}}, // build part
        {"0..0", false, {}},
        {"v0.4.0", false, {}},
        {"", false, {}},
        {"0.4.99999999999999999999", false, {}}, // out of range
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const v = fw::semver::parse(c.text);
        EXPECT_EQ(v.has_value(), c.valid);
        if (v && c.valid) {
            EXPECT_EQ(*v, c.expected);
        }
    }
    EXPECT_EQ(fw::semver::parse("0.4.0")->to_string(), "0.4.0");
}

TEST(description, carries_identity_from_the_settings) {
    auto const d = kestrova::make_description();
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->package.name, "Kestrova");
    EXPECT_EQ(d->package.version.to_string(), "0.4.0");
    EXPECT_EQ(d->package.package_name, "kestrova-desktop");
    EXPECT_EQ(d->package.description, "Kestrova Solitaire \u2014 native desktop wrapper");
    EXPECT_EQ(d->package.description.size(), 45u);
    EXPECT_EQ(d->package.authors, "");
    EXPECT_EQ(d->identifier, "com.kestrova.kestrova");
    ASSERT_EQ(d->content.size(), 1u);
    EXPECT_EQ(d->content[0].key, "/index.html");
}

TEST(description, window_icon_is_the_32px_image) {
    auto const d = kestrova::make_description();
    ASSERT_TRUE(d);
    auto const& icon = d->default_window_icon;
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

} // namespace
