#pragma once

// How the Linux backend draws: the engines' defaults where the machine has a GPU, software drawing throughout
// where OpenGL is software or missing (rendering_choice.cpp). No GTK here, so that the choice can be tested.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fw::backend {

enum class rendering {
    engine_default, // GTK's GL renderer and WebKit's GPU compositing: a real GPU answers
    software,       // GSK's cairo renderer and no GPU compositing in the web process
    players_own,    // the player's environment sets the renderer; nothing is probed or changed
};

// The renderer names of Mesa's software drivers, as GL_RENDERER spells them ("llvmpipe (LLVM 15.0.6, 256
// bits)"), matched without regard to case.
inline constexpr std::string_view software_gl_renderers[] = {"llvmpipe", "softpipe", "swrast"};

// The variables through which a player chooses the drawing of GTK or WebKitGTK 2.50 themselves; any of them
// set (to a non-empty value) leaves everything to the player. Sandbox, memory and media variables are not
// among them.
inline constexpr std::string_view player_rendering_variables[] = {
    "GSK_RENDERER",
    "WEBKIT_DISABLE_COMPOSITING_MODE",
    "WEBKIT_FORCE_COMPOSITING_MODE",
    "WEBKIT_DISABLE_DMABUF_RENDERER",
    "WEBKIT_FORCE_DMABUF_RENDERER",
    "WEBKIT_DMABUF_RENDERER_FORCE_SHM",
    "WEBKIT_DMABUF_RENDERER_DISABLE_GBM",
    "WEBKIT_DMABUF_RENDERER_BUFFER_FORMAT",
    "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
    "WEBKIT_WEB_RENDER_DEVICE_FILE",
};

// What the probe learnt: the context's GL_RENDERER, or none when no OpenGL context could be made or realised.
using gl_probe_result = std::optional<std::string>;

// Decides how to draw. `variable` reads the environment (null or empty: not set). `probe` makes an OpenGL
// context and reads its renderer; it is called only when the player has chosen nothing.
[[nodiscard]] rendering choose_rendering(std::function<char const*(char const*)> const& variable,
                                         std::function<gl_probe_result()> const& probe);

} // namespace fw::backend
