// The choice between the engines' GPU drawing and software drawing (rendering_choice.hpp).
#include "rendering_choice.hpp"

#include <algorithm>
#include <cctype>

namespace fw::backend {

namespace {

bool names_software_driver(std::string_view renderer) {
    auto const lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
    std::string name(renderer);
    std::ranges::transform(name, name.begin(), lower);
    return std::ranges::any_of(software_gl_renderers, [&](std::string_view driver) {
        return name.find(driver) != std::string::npos;
    });
}

} // namespace

rendering choose_rendering(std::function<char const*(char const*)> const& variable,
                           std::function<gl_probe_result()> const& probe) {
    for (std::string_view const name : player_rendering_variables) {
        char const* value = variable(std::string(name).c_str());
        if (value && *value)
            return rendering::players_own;
    }
    // On software OpenGL, GTK's GL renderer compiles its shaders on the UI thread and keeps large buffers,
    // and the web process composites on the CPU anyway; without OpenGL, GTK falls back to cairo by itself and
    // WebKit's compositing has nothing to run on.
    auto const renderer = probe();
    if (!renderer || names_software_driver(*renderer))
        return rendering::software;
    return rendering::engine_default;
}

} // namespace fw::backend
