#include "window_state.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

using fw::logical_size;
using fw::backend::point;
using fw::backend::screen_room;
using fw::backend::window_state;

// A 1920 x 1080 monitor with a 40-pixel task bar at its foot, and a second one to its right at scale 2.
screen_room const primary{.position = {0, 0}, .size = {1920, 1040}, .scale_factor = 1, .frame = {16, 39}};
screen_room const right{.position = {1920, 0}, .size = {3840, 2160}, .scale_factor = 2, .frame = {0, 0}};

struct expected_start {
    logical_size size;
    logical_size min_size;
    bool maximized;
    double zoom;
    std::optional<point> position;
};

TEST(window_state, a_window_starts_as_it_was_left_and_on_the_screen) {
    logical_size const built{1280, 800};
    logical_size const least{800, 600};
    struct {
        char const* name;
        std::optional<window_state> saved;
        std::vector<screen_room> rooms;
        expected_start expected;
    } const cases[] = {
        {"first start: as built", std::nullopt, {primary}, {{1280, 800}, {800, 600}, false, 1, std::nullopt}},
        {"as left",
         window_state{1500, 900, true, 1.25, std::nullopt},
         {primary},
         {{1500, 900}, {800, 600}, true, 1.25, std::nullopt}},
        {"larger than the work area: clamped to it less the frame",
         window_state{4000, 3000, false, 1, std::nullopt},
         {primary},
         {{1904, 1001}, {800, 600}, false, 1, std::nullopt}},
        {"smaller than the minimum: the minimum",
         window_state{300, 200, false, 1, std::nullopt},
         {primary},
         {{800, 600}, {800, 600}, false, 1, std::nullopt}},
        // At scale 2 on 1920 x 1080 the screen holds 960 x 540 logical pixels: the minimum and the size too.
        {"scale 2 on 1920 x 1080",
         std::nullopt,
         {{.position = {0, 0}, .size = {1920, 1080}, .scale_factor = 2}},
         {{960, 540}, {800, 540}, false, 1, std::nullopt}},
        {"a place on the screen is kept",
         window_state{1000, 700, false, 1, point{100, 50}},
         {primary, right},
         {{1000, 700}, {800, 600}, false, 1, point{100, 50}}},
        {"a place on the second screen, clamped to that screen",
         window_state{3000, 2000, false, 1.5, point{2000, 100}},
         {primary, right},
         {{1920, 1080}, {800, 600}, false, 1.5, point{1920, 0}}},
        {"a place half off the screen moves onto it",
         window_state{1000, 700, false, 1, point{1800, 900}},
         {primary},
         {{1000, 700}, {800, 600}, false, 1, point{904, 301}}},
        {"a place off every screen is dropped",
         window_state{1000, 700, false, 1, point{5000, 5000}},
         {primary, right},
         {{1000, 700}, {800, 600}, false, 1, std::nullopt}},
        {"a title bar above the screen is off it",
         window_state{1000, 700, false, 1, point{100, -40}},
         {primary},
         {{1000, 700}, {800, 600}, false, 1, std::nullopt}},
        {"a monitor that went away: the place is dropped",
         window_state{1000, 700, false, 1, point{2500, 100}},
         {primary},
         {{1000, 700}, {800, 600}, false, 1, std::nullopt}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const start = fw::plan_window_start(c.saved, built, least, c.rooms);
        ASSERT_TRUE(start.size && start.min_size);
        EXPECT_DOUBLE_EQ(start.size->width, c.expected.size.width);
        EXPECT_DOUBLE_EQ(start.size->height, c.expected.size.height);
        EXPECT_DOUBLE_EQ(start.min_size->width, c.expected.min_size.width);
        EXPECT_DOUBLE_EQ(start.min_size->height, c.expected.min_size.height);
        EXPECT_EQ(start.maximized, c.expected.maximized);
        EXPECT_DOUBLE_EQ(start.zoom, c.expected.zoom);
        EXPECT_EQ(start.position.has_value(), c.expected.position.has_value());
        if (start.position && c.expected.position) {
            EXPECT_EQ(start.position->x, c.expected.position->x);
            EXPECT_EQ(start.position->y, c.expected.position->y);
        }
    }
}

TEST(window_state, without_screens_or_sizes_nothing_is_made_up) {
    auto const start = fw::plan_window_start(std::nullopt, std::nullopt, std::nullopt, {});
    EXPECT_FALSE(start.size || start.min_size || start.position || start.maximized);
    EXPECT_DOUBLE_EQ(start.zoom, 1);
}

TEST(window_state, a_state_reads_back_as_written) {
    for (auto const& state : {window_state{1280, 800, false, 1, std::nullopt},
                              window_state{1500.5, 900, true, 2.5, point{-1900, 20}}}) {
        auto const text = fw::write_window_state(state);
        EXPECT_EQ(fw::read_window_state(text), state) << text;
    }
}

TEST(window_state, a_corrupt_or_hostile_file_is_no_state) {
    std::string const huge(fw::max_window_state_bytes + 1, ' ');
    char const* const texts[] = {
        "",
        "\x00\x01\x02",
        "{",
        "[]",
        "null",
        R"({"width":1280,"height":800,"maximized":false})",
        R"({"width":"1280","height":800,"maximized":false,"zoom":1})",
        R"({"width":1280,"height":800,"maximized":0,"zoom":1})",
        R"({"width":0,"height":800,"maximized":false,"zoom":1})",
        R"({"width":-5,"height":800,"maximized":false,"zoom":1})",
        R"({"width":1e308,"height":800,"maximized":false,"zoom":1})",
        R"({"width":1280,"height":800,"maximized":false,"zoom":100})",
        R"({"width":1280,"height":800,"maximized":false,"zoom":0})",
        R"({"width":1280,"height":800,"maximized":false,"zoom":1,"x":10})",
        R"({"width":1280,"height":800,"maximized":false,"zoom":1,"x":10.5,"y":3})",
        R"({"width":1280,"height":800,"maximized":false,"zoom":1,"x":1e12,"y":3})",
        R"({"width":1280,"height":800,"maximized":false,"zoom":1,"x":"10","y":3})",
    };
    for (char const* text : texts)
        EXPECT_EQ(fw::read_window_state(text), std::nullopt) << text;
    EXPECT_EQ(fw::read_window_state(huge + R"({"width":1280,"height":800,"maximized":false,"zoom":1})"),
              std::nullopt);
    // Unknown fields of a later version are left alone.
    EXPECT_TRUE(fw::read_window_state(R"({"width":1280,"height":800,"maximized":false,"zoom":1,"tab":3})"));
}

TEST(window_state, the_file_is_replaced_whole_and_read_defensively) {
    auto const folder =
        std::filesystem::temp_directory_path() / ("fw-window-state-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::string const path = (folder / "sub" / "window-main.json").string();
    EXPECT_EQ(fw::load_window_state(path), std::nullopt) << "a missing file";
    window_state const first{1000, 700, false, 1.1, std::nullopt};
    window_state const second{1200, 750, true, 0.8, point{5, 6}};
    ASSERT_TRUE(fw::save_window_state(path, first));
    ASSERT_TRUE(fw::save_window_state(path, second));
    EXPECT_EQ(fw::load_window_state(path), second);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    {
        std::ofstream out(path, std::ios::trunc);
        out << std::string(1 << 20, '{');
    }
    EXPECT_EQ(fw::load_window_state(path), std::nullopt) << "a long file is not read";
    // A folder where the file should be: nothing is read, and writing fails without a crash.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
    EXPECT_EQ(fw::load_window_state(path), std::nullopt);
    EXPECT_FALSE(fw::save_window_state(path, first));
    std::filesystem::remove_all(folder);
}

} // namespace
