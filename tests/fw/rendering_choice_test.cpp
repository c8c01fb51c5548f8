// The Linux backend's choice of drawing: a probe's renderer and the player's environment in, the choice out.
#include "linux/rendering_choice.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace fw::backend {
namespace {

TEST(RenderingChoice, FollowsTheRendererAndLeavesThePlayersChoiceAlone) {
    struct case_t {
        char const* name;
        std::map<std::string, std::string> environment;
        gl_probe_result renderer; // what the probe would find
        rendering expected;
        bool probed;
    };
    std::string const llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    case_t const cases[] = {
        {"llvmpipe", {}, llvmpipe, rendering::software, true},
        {"softpipe", {}, "softpipe", rendering::software, true},
        // Mesa's older software drivers name it in other words and in capitals.
        {"swrast", {}, "Mesa DRI SWRAST", rendering::software, true},
        {"a real GPU",
         {},
         "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
         rendering::engine_default,
         true},
        {"another GPU", {}, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", rendering::engine_default, true},
        // No context could be made or realised: no OpenGL at all.
        {"probe failed", {}, std::nullopt, rendering::software, true},
        {"the player's GSK_RENDERER on a GPU",
         {{"GSK_RENDERER", "gl"}},
         "AMD Radeon",
         rendering::players_own,
         false},
        {"the player's GSK_RENDERER on llvmpipe",
         {{"GSK_RENDERER", "ngl"}},
         llvmpipe,
         rendering::players_own,
         false},
        {"the player's WEBKIT_DISABLE_DMABUF_RENDERER",
         {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
         llvmpipe,
         rendering::players_own,
         false},
        {"the player's WEBKIT_DISABLE_COMPOSITING_MODE",
         {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
         llvmpipe,
         rendering::players_own,
         false},
        // A variable that is set but empty chooses nothing.
        {"an empty GSK_RENDERER", {{"GSK_RENDERER", ""}}, llvmpipe, rendering::software, true},
        // Not a drawing setting: the detection still runs.
        {"the sandbox variable",
         {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}},
         llvmpipe,
         rendering::software,
         true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        bool probed = false;
        auto const variable = [&](char const* name) -> char const* {
            auto const found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        auto const probe = [&] {
            probed = true;
            return c.renderer;
        };
        EXPECT_EQ(choose_rendering(variable, probe), c.expected);
        EXPECT_EQ(probed, c.probed);
    }
}

} // namespace
} // namespace fw::backend
