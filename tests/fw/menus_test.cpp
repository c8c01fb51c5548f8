// Menus without a window: reading accelerators, and the model that page calls build, with its bounds and
// its release. What a window shows of it is the end-to-end tests' (tests/e2e/menus.test.mjs).
#include "accelerator.hpp"
#include "menus.hpp"
#include "page_runtime.hpp"
#include "page_state.hpp"
#include "window_registry.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using fw::backend::accelerator;
using fw::backend::named_key;

accelerator key(std::uint8_t modifiers, char character) {
    accelerator a;
    a.modifiers = modifiers;
    a.character = character;
    return a;
}

accelerator named(std::uint8_t modifiers, named_key k, int function = 0) {
    accelerator a;
    a.modifiers = modifiers;
    a.key = k;
    a.function = function;
    return a;
}

TEST(accelerators, read_the_usual_modifier_and_key_text) {
    using namespace fw::backend;
    struct case_t {
        char const* text;
        accelerator expected;
    };
    case_t const cases[] = {
        {"Ctrl+Shift+K", key(control | shift, 'K')},
        {"ctrl+shift+k", key(control | shift, 'K')},
        {"CmdOrCtrl+N", key(control, 'N')}, // Ctrl off macOS
        {"Alt+F4", named(alt, named_key::function, 4)},
        {"F24", named(0, named_key::function, 24)},
        {"Super+Space", named(super, named_key::space)},
        {"Shift + PageDown", named(shift, named_key::page_down)},
        {"Ctrl++", key(control, '+')},
        {"Ctrl+Plus", key(control, '+')},
        {"Ctrl+-", key(control, '-')},
        {"+", key(0, '+')},
        {"Ctrl+/", key(control, '/')},
        {"Meta+1", key(super, '1')},
        {"Option+ArrowUp", named(alt, named_key::up)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = fw::parse_accelerator(c.text);
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(accelerators, say_what_is_wrong_with_a_malformed_text) {
    struct case_t {
        char const* text;
        char const* why;
    };
    case_t const cases[] = {
        {"", "it is empty"},
        {"Ctrl+Shft+K", "'Shft' is no modifier (Ctrl, Shift, Alt, Super, CmdOrCtrl)"},
        {"Ctrl+Shift", "it names no key, only modifiers"},
        {"Ctrl+", "it names no key after the last '+'"},
        {"Ctrl+Ctrl+K", "'Ctrl' repeats a modifier"},
        {"Ctrl+KK", "'KK' is no key"},
        {"F25", "'F25' is no key"},
        {"F0", "'F0' is no key"},
        {"Ctrl+é", "'é' is no key"},
        {"Ctrl++K", "a '+' stands where a modifier should"},
        {"K+Ctrl", "'K' is no modifier (Ctrl, Shift, Alt, Super, CmdOrCtrl)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = fw::parse_accelerator(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message(), "invalid accelerator '" + std::string(c.text) + "': " + c.why);
    }
}

struct menus : fw_test::page_runtime {
    // The answer's JSON value, or the error text as a string.
    std::pair<bool, json> call(std::string_view name, json const& args, fw::caller const* who = nullptr) {
        auto const [ok, value] = dispatch(name, args, who ? *who : top);
        return {ok, ok ? json::parse(value) : json(value)};
    }
    std::uint32_t make(json const& args) {
        auto const [ok, value] = call("menu:new", args);
        EXPECT_TRUE(ok) << value;
        return ok ? value.get<std::uint32_t>() : 0;
    }
};

TEST_F(menus, build_a_tree_that_pages_read_back_and_change) {
    auto const item = make({{"kind", "item"}, {"id", "new"}, {"text", "New"}, {"accelerator", "Ctrl+N"}});
    auto const check = make({{"kind", "check"}, {"id", "sound"}, {"text", "Sound"}, {"checked", true}});
    auto const sub = make({{"kind", "submenu"}, {"text", "Game"}, {"items", {item}}});
    auto const bar = make({{"items", {sub}}});
    EXPECT_EQ(call("menu:append", {{"rid", sub}, {"item", check}}), (std::pair{true, json(nullptr)}));
    EXPECT_EQ(call("menu:get", {{"rid", bar}, {"id", "sound"}}).second, check);
    EXPECT_EQ(call("menu:get", {{"rid", bar}, {"id", "nothing"}}).second, nullptr);
    EXPECT_EQ(call("menu:is_checked", {{"rid", check}}).second, true);
    call("menu:set_checked", {{"rid", check}, {"checked", false}});
    EXPECT_EQ(call("menu:is_checked", {{"rid", check}}).second, false);
    call("menu:set_text", {{"rid", item}, {"text", "New game"}});
    EXPECT_EQ(call("menu:text", {{"rid", item}}).second, "New game");
    EXPECT_EQ(call("menu:remove_at", {{"rid", sub}, {"position", 0}}).second, item);
    EXPECT_EQ(call("menu:remove_at", {{"rid", sub}, {"position", 5}}).second, nullptr);
    EXPECT_EQ(call("menu:insert", {{"rid", sub}, {"item", item}, {"position", 1}}).first, true);
    auto const listed = call("menu:items", {{"rid", sub}}).second;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], "sound");
    EXPECT_EQ(listed[1]["id"], "new");
    // Released, an item leaves the menu that held it.
    call("resources:close", {{"rid", check}});
    EXPECT_EQ(call("menu:items", {{"rid", sub}}).second.size(), 1u);
    EXPECT_EQ(call("menu:set_as_app_menu", {{"rid", bar}}).first, true);
    EXPECT_EQ(rt.app_menu, bar);
}

TEST_F(menus, refuse_what_does_not_fit_with_a_reason) {
    auto const item = make({{"kind", "item"}, {"text", "x"}});
    auto const sub = make({{"kind", "submenu"}, {"text", "s"}, {"items", {item}}});
    auto const bar = make(json::object());
    auto const image =
        fw::hold_image(rt, "main", {.width = 65, .height = 1, .rgba = std::vector<std::uint8_t>(260)});
    struct case_t {
        char const* name;
        char const* operation;
        json args;
        std::string error;
    };
    auto const invalid = [](char const* op, std::string why) {
        return "invalid args for " + std::string(op) + ": " + why;
    };
    case_t const cases[] = {
        {"an item in two menus",
         "menu:append",
         {{"rid", bar}, {"item", item}},
         invalid("menu:append", "item " + std::to_string(item) + " is already in menu " +
                                    std::to_string(sub) + "; remove it there first")},
        {"a menu inside a menu",
         "menu:append",
         {{"rid", sub}, {"item", bar}},
         invalid("menu:append",
                 "menu " + std::to_string(bar) + " cannot stand in another menu; use a submenu")},
        {"a submenu inside itself",
         "menu:append",
         {{"rid", sub}, {"item", sub}},
         invalid("menu:append", "submenu " + std::to_string(sub) + " cannot hold itself")},
        {"items into an item",
         "menu:append",
         {{"rid", item}, {"item", bar}},
         invalid("menu:append", "item " + std::to_string(item) + " holds no items")},
        {"past the end",
         "menu:insert",
         {{"rid", bar}, {"item", sub}, {"position", 3}},
         invalid("menu:insert",
                 "position 3 is past the end of menu " + std::to_string(bar) + ", which holds 0 items")},
        {"an unknown kind",
         "menu:new",
         {{"kind", "radio"}},
         invalid("menu:new", "`kind` must be \"menu\", \"submenu\", \"item\", \"check\" or \"separator\"")},
        {"a checked plain item",
         "menu:new",
         {{"kind", "item"}, {"checked", true}},
         invalid("menu:new", "only a check item can be checked")},
        {"a long text",
         "menu:new",
         {{"kind", "item"}, {"text", std::string(1025, 'x')}},
         invalid("menu:new", "`text` may be at most 1024 bytes long")},
        {"a large icon",
         "menu:set_icon",
         {{"rid", item}, {"icon", image}},
         invalid("menu:set_icon",
                 "an icon may be at most 64 x 64 pixels; image " + std::to_string(image) + " is 65 x 1")},
        {"an image is no menu",
         "menu:text",
         {{"rid", image}},
         invalid("menu:text", "no menu or menu item with id " + std::to_string(image))},
        {"a menu is no image",
         "image:size",
         {{"rid", bar}},
         invalid("image:size", "resource " + std::to_string(bar) + " is no image")},
        {"a bar from a submenu",
         "menu:set_as_window_menu",
         {{"rid", sub}},
         invalid("menu:set_as_window_menu",
                 "submenu " + std::to_string(sub) + " is no menu; only a menu can be a menu bar")},
        {"macOS only",
         "menu:set_as_macos_help_menu",
         {{"rid", bar}},
         "menu:set_as_macos_help_menu does not apply to this platform: the application's window and help "
         "menus "
         "are roles of macOS only"},
        {"a tray icon that is not there",
         "tray:set_title",
         {{"rid", bar}, {"title", "x"}},
         invalid("tray:set_title", "no tray icon with id " + std::to_string(bar))},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.operation, c.args), (std::pair{false, json(c.error)}));
    }
    // A frame's document never gets events, so it cannot ask for them.
    fw::caller frame = top;
    frame.top_document = false;
    EXPECT_EQ(
        call("menu:new", {{"handler", 1}}, &frame),
        (std::pair{false, json("invalid args for menu:new: only the top document of a web view can take "
                               "events; frames get no events")}));
    EXPECT_TRUE(call("menu:new", {{"kind", "item"}}, &frame).first);
}

TEST_F(menus, are_bounded_per_page_in_count_and_depth) {
    std::uint32_t inner = make({{"kind", "submenu"}});
    for (std::size_t level = 1; level < fw::max_menu_depth; ++level)
        inner = make({{"kind", "submenu"}, {"items", {inner}}});
    auto const deeper = call("menu:new", {{"kind", "submenu"}, {"items", {inner}}});
    EXPECT_EQ(deeper,
              (std::pair{false, json("invalid args for menu:new: menus may nest at most 16 levels deep")}));
    while (rt.resources.size() < fw::max_page_menu_entries)
        make({{"kind", "separator"}});
    EXPECT_EQ(call("menu:new", json::object()),
              (std::pair{false, json("menu:new: a page may hold at most 1024 menus and menu "
                                     "items")}));
    EXPECT_EQ(call("menu:default", json::object()).first, false);
    // Another web view's page holds its own.
    fw::caller other = top;
    other.webview = "other";
    EXPECT_TRUE(call("menu:new", json::object(), &other).first);
    EXPECT_EQ(call("menu:text", {{"rid", inner}}, &other),
              (std::pair{false, json("invalid args for menu:text: no menu or menu item with id " +
                                     std::to_string(inner))}));
}

TEST_F(menus, go_with_the_document_that_made_them) {
    auto const bar = make(json::object());
    call("menu:set_as_app_menu", {{"rid", bar}});
    fw::forget_page(rt, "main");
    EXPECT_TRUE(rt.resources.empty());
    EXPECT_EQ(rt.app_menu, std::nullopt);
}

TEST_F(menus, the_default_menu_is_the_edit_menu) {
    auto const root = make(json::object());
    call("resources:close", {{"rid", root}});
    auto const [ok, menu] = call("menu:default", json::object());
    ASSERT_TRUE(ok);
    auto const top_items = call("menu:items", {{"rid", menu}}).second;
    ASSERT_EQ(top_items.size(), 1u);
    EXPECT_EQ(top_items[0]["text"], "Edit");
    std::vector<std::string> ids;
    for (auto const& i : call("menu:items", {{"rid", top_items[0]["rid"]}}).second)
        if (i["kind"] == "edit")
            ids.push_back(i["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"undo", "redo", "cut", "copy", "paste", "select_all"}));
}

} // namespace
