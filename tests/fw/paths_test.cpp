#include "paths.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(paths, texts_in_posix_form) {
    struct case_t {
        char const* path;
        char const* normalized;
        char const* dirname;
        char const* basename;
        char const* extname;
    };
    case_t const cases[] = {
        {"/a/b/c.txt", "/a/b/c.txt", "/a/b", "c.txt", ".txt"},
        {"a//b/./c/../d", "a/b/d", "a//b/./c/..", "d", ""},
        {"/../x", "/x", "/..", "x", ""},            // nothing lies above the root
        {"../../x", "../../x", "../..", "x", ""},   // a relative path may climb
        {"dir/", "dir/", ".", "dir", ""},           // the trailing slash is kept
        {".bashrc", ".bashrc", ".", ".bashrc", ""}, // a leading dot starts no extension
        {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", ".gz"},
        {"", ".", ".", "", ""},
        {"/", "/", "/", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fw::paths::normalize(c.path), c.normalized);
        EXPECT_EQ(fw::paths::dirname(c.path), c.dirname);
        EXPECT_EQ(fw::paths::basename(c.path), c.basename);
        EXPECT_EQ(fw::paths::extname(c.path), c.extname);
    }
    EXPECT_EQ(fw::paths::basename("/a/c.txt", ".txt"), "c");
    EXPECT_EQ(fw::paths::basename("/a/.txt", ".txt"), ".txt"); // the extension alone is not cut
}

TEST(paths, join_and_resolve) {
    std::vector<std::string> const parts = {"a", "", "../b", "c/"};
    EXPECT_EQ(fw::paths::join(parts), "b/c/");
    EXPECT_EQ(fw::paths::join(std::vector<std::string>{}), ".");
    EXPECT_EQ(fw::paths::resolve(parts, "/work"), "/work/b/c");
    // Reading stops at the last absolute part.
    std::vector<std::string> const absolute = {"/x", "/y", "z"};
    EXPECT_EQ(fw::paths::resolve(absolute, "/work"), "/y/z");
    EXPECT_EQ(fw::paths::resolve(std::vector<std::string>{}, "/work"), "/work");
    EXPECT_TRUE(fw::paths::is_absolute("/a"));
    EXPECT_FALSE(fw::paths::is_absolute("a/b"));
}

} // namespace
