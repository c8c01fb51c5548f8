#include "description.hpp"

#include <cstdint>
#include <kestrova/settings.hpp>
#include <span>
#include <string>
#include <vector>

namespace kestrova::embedded {
std::span<std::uint8_t const> index_html_br() noexcept;
std::span<std::uint8_t const> window_icon_rgba() noexcept;
std::span<std::uint8_t const> window_icon_16_png() noexcept;
std::span<std::uint8_t const> window_icon_24_png() noexcept;
std::span<std::uint8_t const> window_icon_32_png() noexcept;
std::span<std::uint8_t const> window_icon_48_png() noexcept;
std::span<std::uint8_t const> window_icon_64_png() noexcept;
std::span<std::uint8_t const> window_icon_128_png() noexcept;
std::span<std::uint8_t const> window_icon_256_png() noexcept;
std::span<std::uint8_t const> window_icon_512_png() noexcept;
} // namespace kestrova::embedded

namespace kestrova {

fw::result<fw::app_description> make_description() {
    auto version = fw::semver::parse(settings::version);
    if (!version)
        return std::unexpected(version.error());

    fw::app_description description;
    description.package = {.name = std::string(settings::product_name),
                           .version = *version,
                           .package_name = std::string(settings::package_name),
                           .description = std::string(settings::package_description),
                           .authors = std::string(settings::package_authors)};
    description.identifier = std::string(settings::identifier);
    description.content = {{.key = "/index.html", .brotli = embedded::index_html_br()}};
    description.default_window_icon = {.width = 32, .height = 32, .pixels = embedded::window_icon_rgba()};
    description.window_icon_files = {embedded::window_icon_16_png(),  embedded::window_icon_24_png(),
                                     embedded::window_icon_32_png(),  embedded::window_icon_48_png(),
                                     embedded::window_icon_64_png(),  embedded::window_icon_128_png(),
                                     embedded::window_icon_256_png(), embedded::window_icon_512_png()};

    // The game's pages get the same operations as the start page; the program's own command stays with the
    // start page, because no rule names it.
    std::vector<std::string> const granted = {"app:default",  "event:default",   "image:default",
                                              "menu:default", "path:default",    "resources:default",
                                              "tray:default", "webview:default", "window:default"};
    std::string const primary = std::string(settings::primary_game_domain);
    std::string const secondary = std::string(settings::secondary_game_domain);
    auto access = fw::access_table::create({
        {.identifier = "local",
         .windows = {"main"},
         .webviews = {},
         .local = true,
         .remote = {},
         .permissions = granted},
        {.identifier = "remote",
         .windows = {"main"},
         .webviews = {},
         .local = false,
         .remote = {"https://*." + primary + "/*", "https://*." + secondary + "/*"},
         .permissions = granted},
    });
    if (!access)
        return std::unexpected(access.error());
    description.access = std::move(*access);
    return description;
}

} // namespace kestrova
