#include "window_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

namespace fw {

namespace {

using json = nlohmann::json;

// A number of the file that lies in [least, most]; none for anything else (a string, a boolean, NaN).
std::optional<double> number_in(json const& object, char const* key, double least, double most) {
    auto const found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    double const value = found->get<double>();
    if (!std::isfinite(value) || value < least || value > most)
        return std::nullopt;
    return value;
}

// Positions are integers well inside what any virtual screen spans.
constexpr double max_position = 1 << 20;

// The length of the overlap of [a, a + a_length) and [b, b + b_length).
long overlap(long a, long a_length, long b, long b_length) {
    return std::max(0L, std::min(a + a_length, b + b_length) - std::max(a, b));
}

// How much of a window's top edge must lie on a screen for its place to count as on that screen: enough to
// take the window by its title bar.
constexpr long title_grip_width = 64;
constexpr long title_grip_height = 16;

bool title_on(backend::point at, long outer_width, backend::screen_room const& room) {
    long const grip = std::min(title_grip_width, outer_width);
    return overlap(at.x, outer_width, room.position.x, room.size.width) >= grip &&
           overlap(at.y, title_grip_height, room.position.y, room.size.height) >= title_grip_height;
}

// The largest inner size, in logical pixels, that fits the room with its frame.
logical_size room_for(backend::screen_room const& room) {
    double const scale = room.scale_factor > 0 ? room.scale_factor : 1;
    return {std::max(1.0, (room.size.width - room.frame.width) / scale),
            std::max(1.0, (room.size.height - room.frame.height) / scale)};
}

logical_size at_most(logical_size size, logical_size most) {
    return {std::min(size.width, most.width), std::min(size.height, most.height)};
}

// A path from UTF-8 text, which the platform's own encoding may not be.
std::filesystem::path path_of(std::string const& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace

std::optional<backend::window_state> read_window_state(std::string_view text) {
    if (text.size() > max_window_state_bytes)
        return std::nullopt;
    json const object = json::parse(text, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    auto const width = number_in(object, "width", 1, max_window_side);
    auto const height = number_in(object, "height", 1, max_window_side);
    auto const zoom = number_in(object, "zoom", min_window_zoom, max_window_zoom);
    auto const maximized = object.find("maximized");
    if (!width || !height || !zoom || maximized == object.end() || !maximized->is_boolean())
        return std::nullopt;
    backend::window_state state{
        .width = *width, .height = *height, .maximized = maximized->get<bool>(), .zoom = *zoom};
    // A place is whole or absent: both coordinates, integers.
    bool const has_x = object.contains("x");
    if (has_x != object.contains("y"))
        return std::nullopt;
    if (has_x) {
        auto const x = number_in(object, "x", -max_position, max_position);
        auto const y = number_in(object, "y", -max_position, max_position);
        if (!x || !y || *x != std::floor(*x) || *y != std::floor(*y))
            return std::nullopt;
        state.position = backend::point{static_cast<int>(*x), static_cast<int>(*y)};
    }
    return state;
}

std::string write_window_state(backend::window_state const& state) {
    json object{{"width", state.width},
                {"height", state.height},
                {"maximized", state.maximized},
                {"zoom", state.zoom}};
    if (state.position) {
        object["x"] = state.position->x;
        object["y"] = state.position->y;
    }
    return object.dump() + "\n";
}

window_start plan_window_start(std::optional<backend::window_state> const& saved,
                               std::optional<logical_size> size, std::optional<logical_size> min_size,
                               std::vector<backend::screen_room> const& rooms) {
    window_start start{.size = size, .min_size = min_size};
    if (saved) {
        start.size = logical_size{saved->width, saved->height};
        start.maximized = saved->maximized;
        start.zoom = saved->zoom;
    }
    if (rooms.empty())
        return start;

    // The screen the window goes on: the one its remembered place lies on, else the first.
    auto const* room = &rooms.front();
    if (saved && saved->position && start.size) {
        auto const on = std::ranges::find_if(rooms, [&](backend::screen_room const& r) {
            long const outer_width =
                std::lround(start.size->width * (r.scale_factor > 0 ? r.scale_factor : 1)) + r.frame.width;
            return title_on(*saved->position, outer_width, r);
        });
        if (on != rooms.end()) {
            room = &*on;
            start.position = saved->position;
        }
    }

    logical_size const most = room_for(*room);
    if (start.min_size)
        start.min_size = at_most(*start.min_size, most);
    if (start.size) {
        start.size = at_most(*start.size, most);
        if (start.min_size)
            start.size = logical_size{std::max(start.size->width, start.min_size->width),
                                      std::max(start.size->height, start.min_size->height)};
    }
    // A kept place moves the window as far as it must to lie wholly on its screen.
    if (start.position && start.size) {
        double const scale = room->scale_factor > 0 ? room->scale_factor : 1;
        long const outer_width = std::lround(start.size->width * scale) + room->frame.width;
        long const outer_height = std::lround(start.size->height * scale) + room->frame.height;
        long const right = room->position.x + room->size.width - outer_width;
        long const bottom = room->position.y + room->size.height - outer_height;
        start.position->x = static_cast<int>(
            std::clamp<long>(start.position->x, room->position.x, std::max<long>(room->position.x, right)));
        start.position->y = static_cast<int>(
            std::clamp<long>(start.position->y, room->position.y, std::max<long>(room->position.y, bottom)));
    }
    return start;
}

result<std::string> window_state_path(runtime const& rt, std::string_view label) {
    auto folder = core::application_folder(rt, backend::known_folder::local_data);
    if (!folder)
        return std::unexpected(folder.error());
    return *folder + "/window-" + std::string(label) + ".json";
}

std::optional<backend::window_state> load_window_state(std::string const& path) noexcept {
    try {
        std::ifstream in(path_of(path), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::string text(max_window_state_bytes + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        return read_window_state(text);
    } catch (...) {
        return std::nullopt;
    }
}

bool save_window_state(std::string const& path, backend::window_state const& state) noexcept {
    try {
        auto const target = path_of(path);
        auto const fresh = path_of(path + ".new");
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        {
            std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
            out << write_window_state(state);
            out.flush();
            if (!out) {
                std::filesystem::remove(fresh, ec);
                return false;
            }
        }
        std::filesystem::rename(fresh, target, ec);
        if (!ec)
            return true;
        std::filesystem::remove(fresh, ec);
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace fw
