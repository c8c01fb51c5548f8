#pragma once

// What a window that remembers its state keeps between runs (its size, whether it was maximised, its zoom
// and, where the platform lets a program place a window, its place), how that is read back, and where a
// window starts: the rule that keeps every window, and its minimum size, on the screen.
#include "backend.hpp"

#include <fw/window.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The zoom levels a remembered state may hold, as the backends' keys step between them.
inline constexpr double min_window_zoom = 0.5;
inline constexpr double max_window_zoom = 3.0;
// The largest logical size that a remembered state may hold; anything larger is no window's.
inline constexpr double max_window_side = 16384;
// Longer state files are not read.
inline constexpr std::size_t max_window_state_bytes = 4096;

// The state as a file holds it; none when the text is not such a state, whole and in range.
std::optional<backend::window_state> read_window_state(std::string_view text);
std::string write_window_state(backend::window_state const& state);

// Where and how a window starts.
struct window_start {
    std::optional<logical_size> size = {};
    std::optional<logical_size> min_size = {};
    bool maximized = false;
    double zoom = 1;
    std::optional<backend::point> position = {};
};

// The start of a window built with `size` and `min_size` (either may be absent), from the state it saved
// last (none on a first start, or when the file was unreadable) on the screens as `rooms` are now. A window
// goes on the screen of its remembered place where that place is still on a screen, else on the first room
// (the primary monitor's); it is never larger than that room, nor is its minimum; a place off every screen is
// dropped.
window_start plan_window_start(std::optional<backend::window_state> const& saved,
                               std::optional<logical_size> size, std::optional<logical_size> min_size,
                               std::vector<backend::screen_room> const& rooms);

// The file in which the window labelled `label` keeps its state, in the application's data folder.
[[nodiscard]] result<std::string> window_state_path(runtime const& rt, std::string_view label);
// Reads the file; none when it is missing, too long or not a state. Never throws.
std::optional<backend::window_state> load_window_state(std::string const& path) noexcept;
// Writes the state in a new file and puts it in place of the old one in one step, so that a run that ends
// midway leaves the old state whole. False when it could not.
bool save_window_state(std::string const& path, backend::window_state const& state) noexcept;

} // namespace fw
