#include "runtime.hpp"

#include <gtest/gtest.h>

namespace {

TEST(event_bus, accepts_only_plain_event_names) {
    struct case_t {
        char const* name;
        bool valid;
    };
    case_t const cases[] = {
        {"open_external", true},  {"a-b/c:d_e", true},      {"X9", true}, {"", false},
        {"open external", false}, {"open.external", false}, {"é", false}, {"a*", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fw::event_bus::is_valid_name(c.name), c.valid);
    }
}

TEST(event_bus, delivers_to_every_listener_of_the_name_until_removed) {
    fw::event_bus bus;
    std::vector<std::string> seen;
    auto const first =
        bus.listen("open_external", [&](std::string_view p) { seen.push_back("1:" + std::string(p)); });
    bus.listen("open_external", [&](std::string_view p) { seen.push_back("2:" + std::string(p)); });
    bus.listen("other", [&](std::string_view p) { seen.push_back("other:" + std::string(p)); });

    bus.emit("open_external", R"({"url":"x"})");
    EXPECT_EQ(seen, (std::vector<std::string>{R"(1:{"url":"x"})", R"(2:{"url":"x"})"}));

    seen.clear();
    bus.unlisten(first);
    bus.emit("open_external", "null");
    bus.emit("Open_External", "null"); // names are case-sensitive
    EXPECT_EQ(seen, (std::vector<std::string>{"2:null"}));
}

TEST(event_bus, a_listener_may_remove_itself_while_called) {
    fw::event_bus bus;
    int calls = 0;
    fw::listener_id id = 0;
    id = bus.listen("e", [&](std::string_view) {
        ++calls;
        bus.unlisten(id);
    });
    bus.emit("e", "1");
    bus.emit("e", "2");
    EXPECT_EQ(calls, 1);
}

} // namespace
