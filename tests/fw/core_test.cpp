// The core over the recording backend, with real windows of the core's own builder but no platform: what
// reaches a page's callbacks, what the window and the tray are handed to show, and what a replaced document
// leaves behind.
#include "page_runtime.hpp"
#include "recording/recording_backend.hpp"

#include <fw/app.hpp>
#include <fw/window.hpp>
#include <gtest/gtest.h>
#include <url/url.hpp>

namespace {

using json = nlohmann::json;

// One callback call that a script run in the page makes: the callback number and the message.
struct delivery {
    std::uint64_t handler;
    json message;
    bool operator==(delivery const&) const = default;
};

// The deliveries of the scripts, which hand a message to a callback of the top document of one origin.
std::vector<delivery> delivered(std::vector<std::string> const& scripts, std::string_view origin) {
    std::vector<delivery> out;
    std::string const guard = "location.origin === " + json(std::string(origin)).dump() + ")";
    for (auto const& script : scripts) {
        auto const at = script.find("window.__FW_IPC__.deliver(");
        EXPECT_NE(script.find(guard), std::string::npos) << script;
        if (at == std::string::npos)
            continue;
        auto const open = at + std::string_view("window.__FW_IPC__.deliver(").size();
        auto const comma = script.find(", ", open);
        out.push_back({std::stoull(script.substr(open, comma - open)),
                       json::parse(script.substr(comma + 2, script.rfind(");") - comma - 2))});
    }
    return out;
}

struct core : fw_test::page_runtime {
    fw::backend::native_window* main = nullptr;

    void SetUp() override {
        fw::app application(rt);
        ASSERT_TRUE(fw::window_builder(application, "main", "index.html").build());
        ASSERT_TRUE(fw::window_builder(application, "other", "index.html").build());
        main = rt.find_window("main")->native;
        fw::recording::tray_host = true;
    }

    json call(std::string_view name, json const& args) {
        auto const [ok, value] = dispatch(name, args, top);
        return ok ? json::parse(value) : json({{"error", value}});
    }
    std::uint32_t make(json const& args) {
        json const id = call("menu:new", args);
        EXPECT_TRUE(id.is_number()) << id;
        return id.is_number() ? id.get<std::uint32_t>() : 0;
    }
    std::vector<delivery> page_deliveries() {
        return delivered(fw::recording::take_scripts(*main), fw::builtin_content_origin());
    }
};

TEST_F(core, menu_choices_reach_the_handler_of_the_nearest_menu_that_has_one) {
    auto const item = make({{"kind", "item"}, {"id", "new"}, {"text", "New"}});
    auto const check = make({{"kind", "check"}, {"id", "sound"}, {"text", "Sound"}, {"checked", true}});
    auto const off = make({{"kind", "item"}, {"id", "off"}, {"text", "Off"}, {"enabled", false}});
    auto const sub = make({{"kind", "submenu"}, {"text", "Game"}, {"items", {item, check, off}}});
    auto const bar = make({{"items", {sub}}, {"handler", 7}});
    auto const elsewhere = make({{"kind", "item"}, {"id", "loose"}, {"text", "Loose"}});
    ASSERT_EQ(call("menu:set_as_window_menu", {{"rid", bar}}), nullptr);
    (void)page_deliveries();
    struct case_t {
        char const* name;
        fw::backend::native_window* window;
        std::uint32_t root;
        std::uint32_t item;
        std::vector<delivery> expected;
    };
    auto const menu_event = [&](std::uint32_t id, json payload) {
        return std::vector<delivery>{{7, {{"event", "menu"}, {"id", id}, {"payload", std::move(payload)}}}};
    };
    case_t const cases[] = {
        {"an item", main, bar, item, menu_event(item, {{"id", "new"}, {"checked", nullptr}})},
        // A check item turns over before the page hears of it.
        {"a check item", main, bar, check, menu_event(check, {{"id", "sound"}, {"checked", false}})},
        {"the check item again", main, bar, check, menu_event(check, {{"id", "sound"}, {"checked", true}})},
        {"a disabled item", main, bar, off, {}},
        {"an item outside the menu shown", main, bar, elsewhere, {}},
        {"a container", main, bar, sub, {}},
        {"an id that is nothing", main, bar, 99999, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fw::core::menu_activated(rt, *c.window, c.root, c.item);
        EXPECT_EQ(page_deliveries(), c.expected);
    }
    EXPECT_EQ(call("menu:is_checked", {{"rid", check}}), true);
}

TEST_F(core, menu_bars_follow_the_model_and_go_with_the_document) {
    auto const item = make({{"kind", "item"}, {"text", "New"}});
    auto const sub = make({{"kind", "submenu"}, {"text", "Game"}, {"items", {item}}});
    auto const bar = make({{"items", {sub}}});
    auto* other = rt.find_window("other")->native;
    ASSERT_EQ(call("menu:set_as_app_menu", {{"rid", bar}}), nullptr);
    // Every window without a menu of its own shows the application's.
    ASSERT_TRUE(fw::recording::menu_bar(*main));
    EXPECT_EQ(fw::recording::menu_bar(*main)->rid, bar);
    EXPECT_EQ(fw::recording::menu_bar(*other), fw::recording::menu_bar(*main));
    // A change of the model reaches what is shown.
    ASSERT_EQ(call("menu:set_text", {{"rid", item}, {"text", "New game"}}), nullptr);
    EXPECT_EQ(fw::recording::menu_bar(*other)->items.at(0).items.at(0).text, "New game");
    ASSERT_EQ(call("menu:popup", {{"rid", sub}, {"x", 10}, {"y", 20}}), nullptr);
    auto const popped = fw::recording::take_popups(*main);
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(popped[0].rid, sub);
    // The page's document goes: its menus go, and with them every window's bar.
    fw::core::document_replaced(rt, *main);
    EXPECT_FALSE(fw::recording::menu_bar(*main));
    EXPECT_FALSE(fw::recording::menu_bar(*other));
    EXPECT_EQ(call("menu:text", {{"rid", item}}),
              json({{"error",
                     "invalid args for menu:text: no menu or menu item with id " + std::to_string(item)}}));
}

TEST_F(core, events_reach_the_listeners_of_their_name_until_the_document_goes) {
    ASSERT_TRUE(call("event:listen", {{"event", "score"}, {"handler", 3}}).is_number());
    auto const other = call("event:listen", {{"event", "other"}, {"handler", 4}});
    ASSERT_TRUE(other.is_number());
    ASSERT_EQ(call("event:emit", {{"event", "score"}, {"payload", {{"tiles", 42}}}}), nullptr);
    auto const seen = page_deliveries();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].handler, 3u);
    EXPECT_EQ(seen[0].message["payload"], json({{"tiles", 42}}));
    // Another web view's target reaches no listener of this one.
    ASSERT_EQ(call("event:emit_to", {{"event", "score"}, {"target", "other"}, {"payload", 1}}), nullptr);
    EXPECT_TRUE(page_deliveries().empty());
    fw::core::document_replaced(rt, *main);
    ASSERT_EQ(call("event:emit", {{"event", "score"}, {"payload", 2}}), nullptr);
    EXPECT_TRUE(page_deliveries().empty());
    EXPECT_TRUE(rt.page_listeners.empty());
}

TEST_F(core, tray_clicks_and_menu_choices_reach_the_icons_handler) {
    auto const item = make({{"kind", "item"}, {"id", "show"}, {"text", "Show"}, {"handler", 9}});
    auto const menu = make({{"items", {item}}});
    auto const tray = call("tray:new", {{"id", "kestrova"}, {"title", "K"}, {"menu", menu}, {"handler", 8}});
    ASSERT_TRUE(tray.is_number()) << tray;
    auto const id = tray.get<std::uint32_t>();
    auto const* held = rt.find_resource_as<fw::tray_entry>(id);
    ASSERT_TRUE(held && held->native);
    EXPECT_EQ(fw::recording::shown(*held->native).title, "K");
    EXPECT_EQ(fw::recording::shown(*held->native).items->rid, menu);
    struct case_t {
        char const* name;
        fw::core::tray_action action;
        std::optional<fw::backend::point> at;
        json payload;
    };
    case_t const cases[] = {
        {"a click",
         fw::core::tray_action::click,
         fw::backend::point{5, 6},
         {{"id", "kestrova"}, {"action", "click"}, {"position", {{"x", 5}, {"y", 6}}}}},
        {"a double click where the platform does not say",
         fw::core::tray_action::double_click,
         std::nullopt,
         {{"id", "kestrova"}, {"action", "double_click"}, {"position", nullptr}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fw::core::tray_activated(rt, id, c.action, c.at);
        EXPECT_EQ(page_deliveries(),
                  (std::vector<delivery>{{8, {{"event", "tray"}, {"id", id}, {"payload", c.payload}}}}));
    }
    fw::core::tray_menu_activated(rt, id, item);
    EXPECT_EQ(
        page_deliveries(),
        (std::vector<delivery>{
            {9, {{"event", "menu"}, {"id", item}, {"payload", {{"id", "show"}, {"checked", nullptr}}}}}}));
    // A title change is handed over at once.
    ASSERT_EQ(call("tray:set_title", {{"rid", id}, {"title", "Kestrova"}}), nullptr);
    EXPECT_EQ(fw::recording::shown(*held->native).title, "Kestrova");
    // With the document, the icon leaves the tray; clicks on its id reach nobody.
    fw::core::document_replaced(rt, *main);
    EXPECT_FALSE(rt.find_resource(id));
    fw::core::tray_activated(rt, id, fw::core::tray_action::click, std::nullopt);
    EXPECT_TRUE(page_deliveries().empty());
}

TEST_F(core, without_a_tray_host_the_page_is_told) {
    fw::recording::tray_host = false;
    EXPECT_EQ(call("tray:new", json::object()),
              json({{"error", "tray:new: no tray host: the recording backend was told that none runs"}}));
    EXPECT_TRUE(rt.resources.empty());
}

TEST_F(core, a_window_runs_its_initialization_scripts_and_then_the_page_script) {
    fw::app application(rt);
    ASSERT_TRUE(fw::window_builder(application, "scripted", "index.html")
                    .initialization_script("window.first = 1;")
                    .initialization_script("window.second = 2;")
                    .build());
    auto const& scripts = fw::recording::document_start_scripts(*rt.find_window("scripted")->native);
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], "window.first = 1;");
    EXPECT_EQ(scripts[1], "window.second = 2;");
    EXPECT_EQ(scripts[2], fw::internal_page_script());
    // The page script posts each call to the backend's channel, the encoded name appended.
    std::string const post = "post('" + std::string(fw::backend::page_channel_address()) + "' + name, ";
    EXPECT_NE(scripts[2].find(post), std::string::npos) << scripts[2];
    EXPECT_NE(scripts[2].find("Object.defineProperty(window, '__FW_IPC__'"), std::string::npos);
    // A window without scripts of its own gets the page script alone.
    EXPECT_EQ(fw::recording::document_start_scripts(*main),
              std::vector<std::string>{fw::internal_page_script()});
}

TEST_F(core, a_failed_load_shows_the_failed_load_page_unless_it_is_built_in) {
    fw::app application(rt);
    ASSERT_TRUE(
        fw::window_builder(application, "offline", "index.html").failed_load_page("/?offline").build());
    auto& offline = *rt.find_window("offline")->native;
    std::string const origin(fw::backend::builtin_origin());
    std::string const page = origin + "/?offline";
    struct case_t {
        std::string failing;
        std::string shown; // empty: the engine's page stays
    };
    case_t const cases[] = {
        // A web address is kept in the fragment, for Retry.
        {"https://play.example/", page + "#https%3A%2F%2Fplay.example%2F"},
        {"http://127.0.0.1:9/?a=b c#f", page + "#http%3A%2F%2F127.0.0.1%3A9%2F%3Fa%3Db%2520c%23f"},
        // A failing built-in address is kept, the failed-load page itself included: no loop.
        {origin + "/", ""},
        {origin + "/?offline", ""},
        {origin + "/deep/page.html", ""},
        // An address that merely begins like the built-in origin is another site's.
        {origin + ".example/", page},
        {origin + "evil.example/", page},
        {"http://app.localhost.example/", page + "#http%3A%2F%2Fapp.localhost.example%2F"},
        {"not an address", page},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.failing);
        EXPECT_EQ(fw::core::failed_load_address(rt, offline, c.failing), c.shown);
        // A window without a failed-load page keeps the engine's.
        EXPECT_EQ(fw::core::failed_load_address(rt, *main, c.failing), "");
    }
}

TEST(downloads, only_web_addresses_reach_the_download_hook) {
    std::vector<std::string> handed;
    fw::window_options with_hook;
    with_hook.on_download = [&](url::url const& address) { handed.emplace_back(address.href()); };
    fw::window_options const without_hook;
    struct case_t {
        char const* address;
        bool taken;
    };
    case_t const cases[] = {
        {"https://files.example/rules.pdf", true}, {"http://files.example/a.zip", true},
        {"ftp://files.example/a.zip", false},      {"data:application/zip;base64,AAAA", false},
        {"blob:https://play.example/0b6c", false}, {"file:///etc/passwd", false},
        {"app://localhost/index.html", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        auto const address = url::parse(c.address);
        ASSERT_TRUE(address);
        handed.clear();
        EXPECT_EQ(fw::core::takes_download(with_hook, *address), c.taken);
        EXPECT_FALSE(fw::core::takes_download(without_hook, *address));
        fw::core::hand_over_download(with_hook, *address);
        fw::core::hand_over_download(without_hook, *address);
        EXPECT_EQ(handed, c.taken ? std::vector<std::string>{std::string(address->href())}
                                  : std::vector<std::string>{});
    }
}

} // namespace

namespace {

// A document that the engine keeps in its back-forward cache: what it held is set aside when another document
// replaces it, and comes back only to that document, restored at an address of its own origin.
TEST_F(core, a_document_restored_from_the_cache_holds_again_what_it_held) {
    std::string const page = fw::core::builtin_address("/");
    struct {
        char const* name;
        std::uint64_t restored;
        std::string address;
        bool holds_again;
    } const cases[] = {
        {"the document that left, back at its address", 7, page, true},
        {"another document's number", 8, page, false},
        {"the same number at an address of another origin", 7, "https://evil.example/", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(call("event:listen", {{"event", "score"}, {"handler", 3}}).is_number());
        auto const bar = make({{"items", json::array()}});
        ASSERT_EQ(call("menu:set_as_window_menu", {{"rid", bar}}), nullptr);
        fw::core::document_replaced(rt, *main, 7, page);
        EXPECT_TRUE(rt.page_listeners.empty());
        EXPECT_FALSE(fw::recording::menu_bar(*main));
        ASSERT_EQ(call("event:emit", {{"event", "score"}, {"payload", 1}}), nullptr);
        EXPECT_TRUE(page_deliveries().empty()) << "nothing reaches the document that replaced it";

        fw::core::document_restored(rt, *main, c.restored, c.address);
        ASSERT_EQ(call("event:emit", {{"event", "score"}, {"payload", 2}}), nullptr);
        EXPECT_EQ(page_deliveries().size(), c.holds_again ? 1u : 0u);
        EXPECT_EQ(fw::recording::menu_bar(*main).has_value(), c.holds_again);
        // A second restore of the same number finds nothing more.
        fw::core::document_restored(rt, *main, c.restored, c.address);
        EXPECT_EQ(rt.page_listeners.size(), c.holds_again ? 1u : 0u);
        fw::core::document_replaced(rt, *main);
        EXPECT_TRUE(rt.page_listeners.empty());
        rt.parked.clear();
    }
}

TEST_F(core, a_restored_documents_tray_icon_comes_back_to_the_tray) {
    std::string const page = fw::core::builtin_address("/");
    auto const tray = call("tray:new", {{"id", "kestrova"}, {"title", "K"}, {"handler", 8}});
    ASSERT_TRUE(tray.is_number()) << tray;
    auto const id = tray.get<std::uint32_t>();
    fw::core::document_replaced(rt, *main, 7, page);
    EXPECT_FALSE(rt.find_resource(id)) << "the icon left the tray with its document";
    ASSERT_EQ(rt.parked.size(), 1u);
    ASSERT_EQ(rt.parked[0].resources.size(), 1u);
    EXPECT_FALSE(std::get<fw::tray_entry>(rt.parked[0].resources[0].value).native);
    fw::core::document_restored(rt, *main, 7, page);
    auto const* back = rt.find_resource_as<fw::tray_entry>(id);
    ASSERT_TRUE(back && back->native);
    EXPECT_EQ(fw::recording::shown(*back->native).title, "K");
    (void)page_deliveries();
    fw::core::tray_activated(rt, id, fw::core::tray_action::click, std::nullopt);
    auto const seen = page_deliveries();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].handler, 8u);
}

TEST_F(core, a_document_loaded_afresh_gets_nothing_and_few_documents_are_kept_aside) {
    std::string const page = fw::core::builtin_address("/");
    // Without a number the old document's registrations are forgotten for good.
    ASSERT_TRUE(call("event:listen", {{"event", "score"}, {"handler", 3}}).is_number());
    fw::core::document_replaced(rt, *main);
    EXPECT_TRUE(rt.parked.empty());
    // Only the newest few documents are kept aside.
    for (std::uint64_t key = 1; key <= fw::max_parked_documents + 2; ++key) {
        ASSERT_TRUE(call("event:listen", {{"event", "score"}, {"handler", 3}}).is_number());
        fw::core::document_replaced(rt, *main, key, page);
    }
    EXPECT_EQ(rt.parked.size(), fw::max_parked_documents);
    fw::core::document_restored(rt, *main, 1, page);
    EXPECT_TRUE(rt.page_listeners.empty()) << "the oldest went";
    fw::core::document_restored(rt, *main, fw::max_parked_documents + 2, page);
    EXPECT_EQ(rt.page_listeners.size(), 1u);
    // A closing window lets go of what it kept aside.
    fw::core::window_closed(rt, *main);
    EXPECT_TRUE(rt.parked.empty());
}

} // namespace
