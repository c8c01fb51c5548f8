#include "main_window.hpp"

#include "navigation_guard.hpp"
#include "open_outside.hpp"

#include <cstdint>
#include <fw/window.hpp>
#include <kestrova/settings.hpp>
#include <span>
#include <string>
#include <url/url.hpp>

namespace kestrova::embedded {
std::span<std::uint8_t const> bridge_js() noexcept;
} // namespace kestrova::embedded

namespace kestrova {

namespace {
std::string bridge_script() {
    auto const bytes = embedded::bridge_js();
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}
} // namespace

fw::result<> setup_main_window(fw::app& app) {
    // The listener comes first, so that no page can send the event before it is in place.
    if (auto listener = app.listen("open_external", &handle_open_external_event); !listener)
        return std::unexpected(listener.error());

    auto window = fw::window_builder(app, "main", "index.html")
                      .title(std::string(settings::product_name))
                      .inner_size(1280, 800)
                      .min_inner_size(800, 600)
                      .remember_state()
                      .initialization_script(bridge_script())
                      .on_navigation(&guard_navigation)
                      .hook_scheme(std::string(open_outside_scheme))
                      .on_download([](url::url const& address) { open_external(address.href()); })
                      // The start page shows its offline notice at once when loaded with this query.
                      .failed_load_page("/?offline")
                      // The start page moves on to the game: its web process starts meanwhile.
                      .warm_up_site(std::string(settings::game_url))
                      .build();
    if (!window)
        return std::unexpected(window.error());
    // The framework keeps the window; the program holds no handle of it.
    return {};
}

} // namespace kestrova
