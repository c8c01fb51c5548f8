// The access rules without a window: resolution into the granted-operations table, the decision, and the
// dispatch of page calls that needs no platform.
#include "calls.hpp"
#include "catalogue.hpp"
#include "description.hpp"
#include "open_outside.hpp"

#include <functional>
#include <fw/access.hpp>
#include <gtest/gtest.h>
#include <kestrova/settings.hpp>
#include <map>
#include <set>
#include <stdexcept>
#include <url/url.hpp>

namespace {

fw::access_table const& program_rules() {
    static fw::access_table const table = kestrova::make_description().value().access;
    return table;
}

fw::caller local_caller(std::string window = "main") {
    return {.window = window, .webview = window, .local = true, .address = std::nullopt};
}

fw::caller remote_caller(std::optional<std::string> address, std::string window = "main") {
    return {.window = window, .webview = window, .local = false, .address = std::move(address)};
}

TEST(access_rules, the_program_grants_92_operations_in_nine_groups_each_with_three_entries) {
    auto const& granted = program_rules().granted();
    EXPECT_EQ(granted.size(), 92u);

    std::map<std::string, std::size_t> per_group;
    for (auto const& [name, entries] : granted) {
        SCOPED_TRACE(name);
        per_group[name.substr(0, name.find(':'))]++;
        // Local first, then the primary domain's pattern, then the secondary's; all for window main.
        EXPECT_EQ(entries.size(), 3u);
        if (entries.size() != 3)
            continue;
        EXPECT_TRUE(entries[0].local);
        EXPECT_FALSE(entries[1].local);
        EXPECT_FALSE(entries[2].local);
        EXPECT_EQ(entries[1].remote->text(),
                  "https://*." + std::string(kestrova::settings::primary_game_domain) + "/*");
        EXPECT_EQ(entries[2].remote->text(),
                  "https://*." + std::string(kestrova::settings::secondary_game_domain) + "/*");
        for (auto const& entry : entries) {
            EXPECT_EQ(entry.windows.size(), 1u);
            EXPECT_EQ(entry.windows.front().text(), "main");
            EXPECT_TRUE(entry.webviews.empty());
        }
    }
    std::map<std::string, std::size_t> const expected = {
        {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
        {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
    };
    EXPECT_EQ(per_group, expected);

    // The catalogue holds more than is granted: changes to windows, web views and the application.
    for (auto const* name :
         {"window:close", "window:set_title", "window:maximize", "webview:create", "app:hide",
          "app:set_theme", "app:default_window_icon", "app:remove_data_store"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(fw::find_operation(name), nullptr);
        EXPECT_FALSE(granted.contains(name));
    }
}

TEST(access_rules, decide_by_window_and_calling_origin) {
    struct case_t {
        char const* name;
        char const* operation;
        fw::caller who;
        fw::verdict expected;
    };
    using enum fw::verdict;
    case_t const cases[] = {
        {"start page", "window:is_maximized", local_caller(), operation},
        {"game address", "window:is_maximized", remote_caller("https://play.kestrova.com/"), operation},
        {"two levels below the primary domain", "app:name", remote_caller("https://deep.play.kestrova.com/x"),
         operation},
        {"secondary domain", "app:name", remote_caller("https://play.kestrova.games/"), operation},
        // The query and fragment of the page's address do not matter.
        {"query and fragment", "app:name", remote_caller("https://play.kestrova.com/a/b?level=3&x=%20#top"),
         operation},
        {"bare primary domain", "app:name", remote_caller("https://kestrova.com/"), refused},
        {"http game page", "app:name", remote_caller("http://play.kestrova.com/"), refused},
        {"other origin", "app:name", remote_caller("https://outside.example/"), refused},
        // The domain must end the host, after a dot.
        {"domain as a prefix", "app:name", remote_caller("https://play.kestrova.com.outside.example/"),
         refused},
        {"domain without a dot", "app:name", remote_caller("https://evilkestrova.com/"), refused},
        // No port in the pattern: only the scheme's default port.
        {"other port", "app:name", remote_caller("https://play.kestrova.com:8443/"), refused},
        // An opaque origin (a sandboxed frame) gives no address.
        {"opaque origin", "app:name", remote_caller(std::nullopt), refused},
        {"unparsable address", "app:name", remote_caller("not a url"), refused},
        {"other window, local", "app:name", local_caller("second"), refused},
        {"other window, game", "app:name", remote_caller("https://play.kestrova.com/", "second"), refused},
        {"close from the start page", "window:close", local_caller(), refused},
        {"close from the game", "window:close", remote_caller("https://play.kestrova.com/"), refused},
        // The program's command: unchecked from the start page, refused to every remote page.
        {"command from the start page", "open_external", local_caller(), command},
        {"command from the game", "open_external", remote_caller("https://play.kestrova.com/"), refused},
        {"command from the secondary domain", "open_external", remote_caller("https://play.kestrova.games/"),
         refused},
        // Names that are no operation reach the handler from the start page, which may not know them.
        {"other case, start page", "Open_External", local_caller(), command},
        {"other case, game", "Open_External", remote_caller("https://play.kestrova.com/"), refused},
        {"unknown operation, start page", "window:frobnicate", local_caller(), command},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(program_rules().decide(c.operation, c.who), c.expected);
    }
}

TEST(access_rules, label_patterns_are_globs) {
    struct case_t {
        char const* pattern;
        char const* label;
        bool matches;
    };
    case_t const cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"*", "anything", true},
        {"main*", "main-2", true},
        {"*-tool", "paint-tool", true},
        {"*-tool", "paint-tools", false},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"[mn]ain", "nain", true},
        {"[!m]ain", "main", false},
        {"w[0-9]", "w7", true},
        {"w[0-9]", "wx", false},
        {"a\\*", "a*", true}, // an escaped star is literal
        {"a\\*", "ab", false},
        {"*a*b*", "xxaxxbxx", true}, // backtracking over several stars
        {"*a*b", "xxaxxbxxc", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
        auto const pattern = fw::glob_pattern::parse(c.pattern);
        EXPECT_TRUE(pattern.has_value());
        if (pattern) {
            EXPECT_EQ(pattern->matches(c.label), c.matches);
        }
    }
}

TEST(access_rules, remote_patterns_without_query_fragment_or_path_match_any) {
    struct case_t {
        char const* pattern;
        char const* address;
        bool matches;
    };
    case_t const cases[] = {
        {"https://example.com", "https://example.com/any/path?q=1#f", true},  // no path at all
        {"https://example.com/", "https://example.com/any/path?q=1#f", true}, // "/" is any path
        {"https://example.com/a", "https://example.com/a?q=1#f", true},       // any query and fragment
        {"https://example.com/a", "https://example.com/b", false},
        {"https://example.com/a?x=1", "https://example.com/a?x=2", false}, // a query given is kept
        {"https://example.com/a#f", "https://example.com/a#g", false},     // so is a fragment
        {"https://*.example.com/*", "https://example.com/", false},
        {"https://*.example.com/*", "https://a.b.example.com/c", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.address);
        auto const pattern = fw::remote_pattern::parse(c.pattern);
        auto const address = url::parse(c.address);
        EXPECT_TRUE(pattern.has_value());
        EXPECT_TRUE(address.has_value());
        if (pattern && address) {
            EXPECT_EQ(pattern->matches(*address), c.matches);
        }
    }
}

TEST(access_rules, malformed_rules_fail_when_the_table_is_built) {
    auto const rule = [](std::vector<std::string> windows, bool local, std::vector<std::string> remote,
                         std::vector<std::string> permissions) {
        return fw::access_rule{.identifier = "r",
                               .windows = std::move(windows),
                               .webviews = {},
                               .local = local,
                               .remote = std::move(remote),
                               .permissions = std::move(permissions)};
    };
    struct case_t {
        char const* name;
        fw::access_rule rule;
    };
    case_t const cases[] = {
        {"unclosed set in a label pattern", rule({"[main"}, true, {}, {"app:default"})},
        {"dangling escape in a label pattern", rule({"main\\"}, true, {}, {"app:default"})},
        {"empty label pattern", rule({""}, true, {}, {"app:default"})},
        {"no window and no web view", rule({}, true, {}, {"app:default"})},
        {"unbalanced group in a remote pattern", rule({"main"}, false, {"https://*.example.com/(a"}, {})},
        {"relative remote pattern", rule({"main"}, false, {"/just/a/path"}, {})},
        {"local and remote at once", rule({"main"}, true, {"https://*.example.com/*"}, {})},
        {"neither local nor remote", rule({"main"}, false, {}, {})},
        {"unknown operation", rule({"main"}, true, {}, {"window:frobnicate"})},
        {"unknown permission set", rule({"main"}, true, {}, {"clipboard:default"})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fw::access_table::create({c.rule}).has_value());
    }
    // A rule may name a refused operation on its own, and then grants it.
    auto const close =
        fw::access_table::create({rule({"main"}, true, {}, {"window:close", "window:default"})});
    EXPECT_TRUE(close.has_value());
    if (close) {
        EXPECT_EQ(close->decide("window:close", local_caller()), fw::verdict::operation);
        EXPECT_EQ(close->granted().at("window:is_maximized").size(), 1u);
    }
}

TEST(access_rules, the_caller_is_the_attested_origin_with_the_page_address_only_where_it_agrees) {
    struct case_t {
        char const* name;
        char const* origin;
        std::optional<std::string> href;
        bool local;
        std::optional<std::string> address;
    };
    case_t const cases[] = {
        {"built-in page", "app://localhost", "app://localhost/", true, std::nullopt},
        // A page cannot make itself local by what it reports.
        {"remote page reporting the built-in origin", "https://outside.example", "app://localhost/", false,
         "https://outside.example/"},
        {"game page with path, query and fragment", "https://play.kestrova.com",
         "https://play.kestrova.com/a?b=1#c", false, "https://play.kestrova.com/a?b=1#c"},
        // The reported address of another origin is ignored, whatever it says.
        {"page posing as the game", "https://outside.example", "https://play.kestrova.com/", false,
         "https://outside.example/"},
        {"same host, other scheme", "http://play.kestrova.com", "https://play.kestrova.com/", false,
         "http://play.kestrova.com/"},
        {"no reported address", "https://play.kestrova.games", std::nullopt, false,
         "https://play.kestrova.games/"},
        // A srcdoc frame sends its parent's origin and reports about:srcdoc.
        {"srcdoc frame", "https://play.kestrova.com", "about:srcdoc", false, "https://play.kestrova.com/"},
        {"sandboxed frame", "null", "https://play.kestrova.com/", false, std::nullopt},
        {"malformed origin", "not an origin", "https://play.kestrova.com/", false, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const who = fw::identify_caller("main", "main", c.origin, c.href);
        EXPECT_EQ(who.local, c.local);
        EXPECT_EQ(who.address, c.address);
        EXPECT_EQ(who.window, "main");
    }
}

// A runtime with the program's description and no platform: enough for the calls that need none.
struct page_calls : testing::Test {
    fw::runtime rt{.description = kestrova::make_description().value(),
                   .commands = &kestrova::handle_command};

    std::pair<bool, std::string> call(fw::caller const& who, std::string_view name, std::string_view args) {
        std::optional<std::pair<bool, std::string>> answer;
        fw::dispatch_page_call(rt, who, name, args, [&](bool ok, std::string value) {
            EXPECT_FALSE(answer.has_value()) << "answered twice";
            answer = {ok, std::move(value)};
        });
        EXPECT_TRUE(answer.has_value()) << "not answered";
        return answer.value_or(std::pair{false, std::string("no answer")});
    }
};

TEST_F(page_calls, answers_with_the_program_command_handler_or_the_framework_texts) {
    struct case_t {
        char const* name;
        fw::caller who;
        char const* operation;
        char const* args;
        bool ok;
        char const* answer;
    };
    auto const game = remote_caller("https://play.kestrova.com/");
    case_t const cases[] = {
        {"no url", local_caller(), "open_external", "{}", false,
         "invalid args `url` for command `open_external`: command open_external missing required key url"},
        {"numeric url", local_caller(), "open_external", R"({"url":5})", false,
         "invalid args `url` for command `open_external`: invalid type: number, expected a string"},
        {"other case", local_caller(), "Open_External", R"({"url":"https://outside.example/"})", false,
         "Command Open_External not found"},
        // Refused before the handler: the handler would have opened it.
        {"game page", game, "open_external", R"({"url":"https://outside.example/"})", false,
         "Command open_external not allowed by ACL"},
        {"close", game, "window:close", "{}", false, "Command window:close not allowed by ACL"},
        {"name", game, "app:name", "{}", true, R"("Kestrova")"},
        {"version", game, "app:version", "{}", true, R"("0.4.0")"},
        {"identifier", local_caller(), "app:identifier", "{}", true, "\"com.kestrova.kestrova\""},
        {"not an object", game, "app:name", "[]", false,
         "invalid args for app:name: the arguments must be a JSON object"},
        {"menus", game, "menu:new", "{}", false,
         "menu:new is not available yet: menus are not implemented in this version of the framework"},
        {"tray icons", local_caller(), "tray:set_tooltip", "{}", false,
         "tray:set_tooltip is not available yet: tray icons are not implemented in this version of the "
         "framework"},
        {"outside origin", remote_caller("https://outside.example/"), "app:name", "{}", false,
         "Command app:name not allowed by ACL"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const [ok, answer] = call(c.who, c.operation, c.args);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(answer, c.answer);
    }
}

TEST_F(page_calls, local_commands_reach_the_handler_as_sent_and_may_answer_later) {
    std::vector<std::pair<std::string, std::string>> seen;
    std::function<void(std::string)> later;
    rt.commands = [&](fw::command_request const& request, fw::command_responder const& respond) {
        seen.emplace_back(request.name, request.args);
        if (request.name == "throws")
            throw std::runtime_error("broken");
        later = respond.resolve;
        return true;
    };
    std::optional<std::pair<bool, std::string>> answer;
    fw::dispatch_page_call(rt, local_caller(), "open_external", R"({"url":"https://outside.example/"})",
                           [&](bool ok, std::string value) {
                               answer = {ok, std::move(value)};
                           });
    EXPECT_FALSE(answer.has_value());
    later("null");
    EXPECT_EQ(answer, (std::pair{true, std::string("null")}));
    later("\"again\""); // only the first answer counts
    EXPECT_EQ(answer, (std::pair{true, std::string("null")}));

    EXPECT_EQ(call(local_caller(), "throws", "{}"),
              (std::pair{false, std::string("Command throws failed: broken")}));
    // A remote page's command never reaches the handler.
    call(remote_caller("https://play.kestrova.com/"), "open_external", R"({"url":"x"})");
    std::vector<std::pair<std::string, std::string>> const expected = {
        {"open_external", R"({"url":"https://outside.example/"})"}, {"throws", "{}"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(page_calls, events_from_allowed_pages_reach_native_listeners_and_others_do_not) {
    std::vector<std::string> received;
    rt.events.listen("open_external", [&](std::string_view payload) { received.emplace_back(payload); });

    auto const emitted = call(remote_caller("https://deep.play.kestrova.com/"), "event:emit",
                              R"({"event":"open_external","payload":{"url":"https://outside.example/x"}})");
    EXPECT_EQ(emitted, (std::pair{true, std::string("null")}));
    auto const to_app = call(local_caller(), "event:emit_to",
                             R"({"target":"app","event":"open_external","payload":{"url":"b"}})");
    EXPECT_TRUE(to_app.first);
    auto const refused = call(remote_caller("https://outside.example/"), "event:emit",
                              R"({"event":"open_external","payload":{"url":"c"}})");
    EXPECT_EQ(refused.second, "Command event:emit not allowed by ACL");
    auto const bad_name = call(local_caller(), "event:emit", R"({"event":"open external"})");
    EXPECT_FALSE(bad_name.first);

    std::vector<std::string> const expected = {R"({"url":"https://outside.example/x"})", R"({"url":"b"})"};
    EXPECT_EQ(received, expected);
}

TEST_F(page_calls, page_listeners_and_images_belong_to_their_web_view_until_it_forgets_them) {
    auto const listened = call(local_caller(), "event:listen", R"({"event":"tick","handler":7})");
    EXPECT_TRUE(listened.first);
    EXPECT_EQ(rt.page_listeners.size(), 1u);
    // Another web view cannot remove it.
    call(local_caller("second"), "event:unlisten", "{\"id\":" + listened.second + "}");
    EXPECT_EQ(rt.page_listeners.size(), 1u);

    auto const image =
        call(local_caller(), "image:new", R"({"width":1,"height":2,"rgba":[1,2,3,4,5,6,7,8]})");
    EXPECT_TRUE(image.first);
    EXPECT_EQ(call(local_caller(), "image:size", "{\"rid\":" + image.second + "}").second,
              R"({"height":2,"width":1})");
    EXPECT_EQ(call(local_caller(), "image:rgba", "{\"rid\":" + image.second + "}").second,
              "[1,2,3,4,5,6,7,8]");
    EXPECT_FALSE(call(local_caller(), "image:new", R"({"width":2,"height":2,"rgba":[1]})").first);

    fw::forget_page(rt, "main");
    EXPECT_TRUE(rt.page_listeners.empty());
    EXPECT_FALSE(call(local_caller(), "image:size", "{\"rid\":" + image.second + "}").first);
}

} // namespace
