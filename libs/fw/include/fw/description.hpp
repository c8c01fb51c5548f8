#pragma once

#include <cstdint>
#include <fw/access.hpp>
#include <fw/error.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct semver {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    // Accepts MAJOR.MINOR.PATCH only: no leading zeros, no pre-release or build part.
    [[nodiscard]] static result<semver> parse(std::string_view text);
    std::string to_string() const;
    friend bool operator==(semver const&, semver const&) = default;
};

struct package_info {
    std::string name;
    semver version;
    std::string package_name;
    std::string description;
    std::string authors;
};

// One built-in asset, carried Brotli-compressed and served decompressed.
struct asset {
    std::string key; // absolute path on the built-in origin, e.g. "/index.html"
    std::span<std::uint8_t const> brotli;
};

// Raw 8-bit RGBA pixels, rows top to bottom.
struct rgba_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<std::uint8_t const> pixels;
};

struct app_description {
    package_info package;
    std::string identifier; // reverse-domain name; names the per-user data folder
    std::vector<asset> content;
    rgba_image default_window_icon;
    // The window icon's art at every size it is drawn at, as PNG files, so that task bars and switchers show
    // it sharp; a backend whose platform takes the icon from elsewhere (the executable's resources) may
    // ignore them.
    std::vector<std::span<std::uint8_t const>> window_icon_files = {};
    access_table access; // the resolved access rules, decided on every page call
};

} // namespace fw
