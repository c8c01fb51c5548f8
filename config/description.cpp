#include "description.hpp"

#include <cstdint>
#include <kestrova/settings.hpp>
#include <span>

namespace kestrova::embedded {
std::span<std::uint8_t const> index_html_br() noexcept;
std::span<std::uint8_t const> window_icon_rgba() noexcept;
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
    return description;
}

} // namespace kestrova
