#include <fw/description.hpp>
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

} // namespace
