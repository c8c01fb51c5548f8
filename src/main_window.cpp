#include "main_window.hpp"

#include "open_outside.hpp"

#include <fw/window.hpp>
#include <kestrova/settings.hpp>

namespace kestrova {

fw::result<> setup_main_window(fw::app& app) {
    // The listener comes first, so that no page can send the event before it is in place.
    if (auto listener = app.listen("open_external", &handle_open_external_event); !listener)
        return std::unexpected(listener.error());

    auto window = fw::window_builder(app, "main", "index.html")
                      .title(std::string(settings::product_name))
                      .inner_size(1280, 800)
                      .min_inner_size(800, 600)
                      .build();
    if (!window)
        return std::unexpected(window.error());
    // The framework keeps the window; the program holds no handle of it.
    return {};
}

} // namespace kestrova
