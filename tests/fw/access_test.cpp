// The access rules without a window: resolution into the granted-operations table, the decision, and the
// dispatch of page calls that needs no platform. The rules are an application's usual two: its built-in pages
// and its https pages below two domains, in the window "main".
#include "calls.hpp"
#include "catalogue.hpp"
#include "page_state.hpp"
#include "window_registry.hpp"

#include <functional>
#include <fw/access.hpp>
#include <fw/content.hpp>
#include <fw/json_text.hpp>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <url/url.hpp>

namespace {

// The nine default permission sets that both rules grant. Resolved through the catalogue, they
// give the 92 operations counted below: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28.
std::vector<std::string> const every_default_set = {"app:default",  "event:default",   "image:default",
                                                    "menu:default", "path:default",    "resources:default",
                                                    "tray:default", "webview:default", "window:default"};

// Two rules for the single window "main" with no web view patterns. "local" covers built-in pages;
// "remote" covers https pages below either domain. create reports failure through its result
// rather than by throwing, so .value() assumes these rules build. The malformed-rules test below
// covers the failing side of create.
fw::access_table make_rules() {
    return fw::access_table::create({
                                        {.identifier = "local",
                                         .windows = {"main"},
                                         .webviews = {},
                                         .local = true,
                                         .remote = {},
                                         .permissions = every_default_set},
                                        {.identifier = "remote",
                                         .windows = {"main"},
                                         .webviews = {},
                                         .local = false,
                                         .remote = {"https://*.example.com/*", "https://*.example.org/*"},
                                         .permissions = every_default_set},
                                    })
        .value();
}

// A function-local static, built once on the first call and shared by every test in this file.
// test_description builds its own separate table with make_rules.
fw::access_table const& rules() {
    static fw::access_table const table = make_rules();
    return table;
}

// The caller a built-in page would be. The window and web view share one label, there is no
// address, and the origin is the built-in content origin. Passing "second" gives a caller in a
// window that no rule names.
fw::caller local_caller(std::string window = "main") {
    return {.window = window,
            .webview = window,
            .local = true,
            .address = std::nullopt,
            .origin = std::string(fw::builtin_content_origin()),
            .top_document = true};
}

// The address is parsed twice: once to derive the origin, once for the address field. An absent or
// unparsable address leaves both empty, with origin "null". That is how an opaque or sandboxed
// origin is modelled here.
fw::caller remote_caller(std::optional<std::string> address, std::string window = "main") {
    auto const origin = address ? url::parse(*address) : std::nullopt;
    return {.window = window,
            .webview = window,
            .local = false,
            .address = address ? url::parse(*address) : std::nullopt,
            .origin = origin ? std::string(origin->origin()) : "null",
            .top_document = true};
}

// granted() maps each operation name to its ordered entries, one per local flag or remote pattern
// of each rule that grants it.
TEST(access_rules, default_sets_resolve_to_92_operations_in_rule_order) {
    auto const& granted = rules().granted();
    EXPECT_EQ(granted.size(), 92u);

    // Operations are counted by the group before the colon, so "window:close" counts under
    // "window".
    std::map<std::string, std::size_t> per_group;
    for (auto const& [name, entries] : granted) {
        SCOPED_TRACE(name);
        per_group[name.substr(0, name.find(':'))]++;
        // Local first, then the remote patterns in the order given.
        ASSERT_EQ(entries.size(), 3u);
        // The "local" rule contributes one entry. The "remote" rule contributes one per pattern,
        // which makes three in all. The order of entries follows the order of rules and then of
        // patterns.
        EXPECT_TRUE(entries[0].local);
        EXPECT_EQ(entries[0].rule, "local");
        EXPECT_EQ(entries[1].remote->text(), "https://*.example.com/*");
        EXPECT_EQ(entries[2].remote->text(), "https://*.example.org/*");
        EXPECT_EQ(entries[2].rule, "remote");
        // Each entry carries its rule's window patterns and web view patterns, here only "main"
        // and none.
        for (auto const& entry : entries) {
            EXPECT_EQ(entry.windows.size(), 1u);
            EXPECT_EQ(entry.windows.front().text(), "main");
            EXPECT_TRUE(entry.webviews.empty());
        }
    }
    // The per-group counts must add up to the 92 checked above.
    std::map<std::string, std::size_t> const expected = {
        {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
        {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
    };
    EXPECT_EQ(per_group, expected);

    // The catalogue holds more than the default sets: the other changes to windows, web views and the
    // application.
    for (auto const* name :
         {"window:close", "window:set_title", "window:maximize", "webview:create", "app:hide",
          "app:set_theme", "app:default_window_icon", "app:remove_data_store"}) {
        // Each of these names is a known operation. Because none is in a default set, none appears
        // in the table.
        SCOPED_TRACE(name);
        EXPECT_NE(fw::find_operation(name), nullptr);
        EXPECT_FALSE(granted.contains(name));
    }
}

// decide takes an operation name and a caller and returns a verdict. "operation" means a granted
// catalogue operation, "refused" means denied, and "command" means a name outside the catalogue,
// passed on unchecked from built-in pages.
TEST(access_rules, decide_by_window_and_calling_origin) {
    struct case_t {
        char const* name;
        char const* operation;
        fw::caller who;
        fw::verdict expected;
    };
    using enum fw::verdict;
    // The remote cases together pin down the host rule. "*." needs at least one label before the
    // domain, the domain must end the host, and the scheme and default port must match. Every case
    // also requires the window label "main".
    case_t const cases[] = {
        {"built-in page", "window:is_maximized", local_caller(), operation},
        {"remote page", "window:is_maximized", remote_caller("https://app.example.com/"), operation},
        {"two levels below the domain", "app:name", remote_caller("https://a.b.example.com/x"), operation},
        {"second pattern", "app:name", remote_caller("https://app.example.org/"), operation},
        // The query and fragment of the page's address do not matter.
        {"query and fragment", "app:name", remote_caller("https://app.example.com/a/b?level=3&x=%20#top"),
         operation},
        {"bare domain", "app:name", remote_caller("https://example.com/"), refused},
        {"http page", "app:name", remote_caller("http://app.example.com/"), refused},
        {"other origin", "app:name", remote_caller("https://outside.example/"), refused},
        // The domain must end the host, after a dot.
        {"domain as a prefix", "app:name", remote_caller("https://app.example.com.outside.example/"),
         refused},
        {"domain without a dot", "app:name", remote_caller("https://evilexample.com/"), refused},
        // No port in the pattern: only the scheme's default port.
        {"other port", "app:name", remote_caller("https://app.example.com:8443/"), refused},
        // An opaque origin (a sandboxed frame) gives no address.
        {"opaque origin", "app:name", remote_caller(std::nullopt), refused},
        {"unparsable address", "app:name", remote_caller("not a url"), refused},
        {"other window, local", "app:name", local_caller("second"), refused},
        {"other window, remote", "app:name", remote_caller("https://app.example.com/", "second"), refused},
        {"close from a built-in page", "window:close", local_caller(), refused},
        {"close from a remote page", "window:close", remote_caller("https://app.example.com/"), refused},
        // A name that is no operation is a program command: unchecked from built-in pages, refused to every
        // remote page, whatever it grants.
        {"command from a built-in page", "open_thing", local_caller(), command},
        {"command from a remote page", "open_thing", remote_caller("https://app.example.com/"), refused},
        // Operation names are exact: another case is a command.
        {"other case, built-in page", "App:Name", local_caller(), command},
        {"other case, remote page", "App:Name", remote_caller("https://app.example.com/"), refused},
        {"unknown operation, built-in page", "window:frobnicate", local_caller(), command},
    };
    // Each case is traced by name, so a failure names the case that broke.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rules().decide(c.operation, c.who).verdict, c.expected);
    }
}

// Label patterns match the whole label, case-sensitively. "*" matches any run, "?" matches exactly
// one character, "[...]" is a set with "!" for negation and "a-b" ranges, and a backslash makes
// the next character literal.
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
        // Each pattern here must parse. The if below keeps a failed parse from being dereferenced
        // after EXPECT_TRUE records it.
        auto const pattern = fw::glob_pattern::parse(c.pattern);
        EXPECT_TRUE(pattern.has_value());
        if (pattern) {
            EXPECT_EQ(pattern->matches(c.label), c.matches);
        }
    }
}

// A pattern with no path, or the path "/", matches any path. A pattern path without a query or
// fragment ignores the page's query and fragment. A query or fragment written in the pattern must
// match exactly.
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
    // Both the pattern and the address must parse. Only when both do is matches called, so a parse
    // failure is reported once rather than crashing.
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

// create validates every rule and yields no table if any rule is malformed. Validation covers
// label and remote pattern syntax, an empty label, and the target and source choice. It also
// checks that each named operation or permission set is known.
TEST(access_rules, malformed_rules_fail_when_the_table_is_built) {
    // Builds a rule named "r" with no web view patterns from the four parts each case varies.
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
    // Together, the cases show that a rule needs at least one window or web view pattern. They
    // also show that it is exactly one of local or remote.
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
        EXPECT_EQ(close->decide("window:close", local_caller()).verdict, fw::verdict::operation);
        // One local rule yields a single entry per operation, unlike the three in the shared
        // table.
        EXPECT_EQ(close->granted().at("window:is_maximized").size(), 1u);
    }
}

// identify_caller trusts the origin the engine reports, not the page. The page's reported address
// becomes the caller's address only when its origin equals that origin. Otherwise the address is
// the origin with "/" appended, and there is none for an opaque or malformed origin. local holds
// only for an exact match with the built-in origin.
TEST(access_rules, the_caller_is_the_attested_origin_with_the_page_address_only_where_it_agrees) {
    struct case_t {
        char const* name;
        std::string origin;
        std::optional<std::string> href;
        bool local;
        std::optional<std::string> address;
    };
    // builtin_page is the address a built-in page reports, its origin plus "/".
    std::string const builtin(fw::builtin_content_origin());
    std::string const builtin_page = builtin + "/";
    case_t const cases[] = {
        {"built-in page", builtin, builtin_page, true, std::nullopt},
        // A page cannot make itself local by what it reports.
        {"remote page reporting the built-in origin", "https://outside.example", builtin_page, false,
         "https://outside.example/"},
        {"remote page with path, query and fragment", "https://app.example.com",
         "https://app.example.com/a?b=1#c", false, "https://app.example.com/a?b=1#c"},
        // The reported address of another origin is ignored, whatever it says.
        {"page posing as another origin", "https://outside.example", "https://app.example.com/", false,
         "https://outside.example/"},
        {"same host, other scheme", "http://app.example.com", "https://app.example.com/", false,
         "http://app.example.com/"},
        {"no reported address", "https://app.example.org", std::nullopt, false, "https://app.example.org/"},
        // A srcdoc frame sends its parent's origin and reports about:srcdoc.
        {"srcdoc frame", "https://app.example.com", "about:srcdoc", false, "https://app.example.com/"},
        {"sandboxed frame", "null", "https://app.example.com/", false, std::nullopt},
        {"malformed origin", "not an origin", "https://app.example.com/", false, std::nullopt},
        // The built-in origin is matched exactly.
        {"built-in origin with a path", builtin + "/x", builtin_page, false, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are the window label, the web view label, the attested origin and the
        // page's reported address, which may be absent.
        auto const who = fw::identify_caller("main", "main", c.origin, c.href);
        EXPECT_EQ(who.local, c.local);
        // Addresses are compared through href(), so an empty address compares as nullopt.
        EXPECT_EQ(who.address ? std::optional<std::string>(who.address->href()) : std::nullopt, c.address);
        EXPECT_EQ(who.window, "main");
    }
}

// The package name, version and identifier set here are what "app:name", "app:version" and
// "app:identifier" return in the cases below, for example "1.2.3" from {1, 2, 3}. The access table
// is a fresh copy of the same two rules.
fw::app_description test_description() {
    fw::app_description d;
    d.package = {
        .name = "Test App", .version = {1, 2, 3}, .package_name = "", .description = "", .authors = ""};
    d.identifier = "org.example.testapp";
    d.access = make_rules();
    return d;
}

// A command handler that knows one command, `greet {name: string}`.
bool greet(fw::command_request const& request, fw::command_responder const& respond) {
    // Returning false for any other name lets the dispatcher answer "Command <name> not found", as
    // the "Greet" case shows.
    if (request.name != "greet")
        return false;
    // With no callback and exceptions off, nlohmann returns a discarded value on invalid JSON.
    // That value is not an object, so it falls into the reject branch.
    auto const args = nlohmann::json::parse(request.args, nullptr, false);
    if (!args.is_object() || !args.contains("name") || !args["name"].is_string())
        respond.reject("greet needs a name");
    else
        respond.resolve(nlohmann::json("hello " + args["name"].get<std::string>()).dump());
    // true means the command was handled, even when it rejected its arguments.
    return true;
}

// A runtime with no platform: enough for the calls that need none.
struct page_calls : testing::Test {
    // No platform is attached, so only calls that need none can succeed. greet is the command
    // handler.
    fw::runtime rt{.description = test_description(), .commands = &greet};

    // Dispatches one call and collects its answer through the callback. It fails the test if the
    // callback runs twice or not at all, and returns {false, "no answer"} in the latter case.
    std::pair<bool, std::string> call(fw::caller const& who, std::string_view name, std::string_view args) {
        std::optional<std::pair<bool, std::string>> answer;
        // The argument text is parsed first, so the dispatcher sees parsed JSON rather than raw
        // text.
        fw::dispatch_parsed_page_call(rt, who, name, fw::parse_json_text(args),
                                      [&](bool ok, std::string value) {
                                          EXPECT_FALSE(answer.has_value()) << "answered twice";
                                          answer = {ok, std::move(value)};
                                      });
        EXPECT_TRUE(answer.has_value()) << "not answered";
        return answer.value_or(std::pair{false, std::string("no answer")});
    }
};

TEST_F(page_calls, answers_with_the_command_handler_or_the_framework_texts) {
    struct case_t {
        char const* name;
        fw::caller who;
        char const* operation;
        std::string_view args;
        bool ok;
        char const* answer;
    };
    using namespace std::string_view_literals;
    // A remote caller inside the first allowed domain, reused by most cases.
    auto const remote = remote_caller("https://app.example.com/");
    // Framework answers use fixed texts. Refusals read "Command <name> not allowed by ACL" and are
    // decided before the handler runs. Argument errors read "invalid args for <name>: ..." and
    // platform limits name the platform. Remote callers are refused local file reads even for a
    // granted operation.
    case_t const cases[] = {
        {"command", local_caller(), "greet", R"({"name":"you"})", true, R"("hello you")"},
        {"command's own argument error", local_caller(), "greet", "{}", false, "greet needs a name"},
        {"unknown command", local_caller(), "Greet", "{}", false, "Command Greet not found"},
        // Refused before the handler: the handler would have answered.
        {"command from a remote page", remote, "greet", R"({"name":"you"})", false,
         "Command greet not allowed by ACL"},
        {"refused operation", remote, "window:close", "{}", false, "Command window:close not allowed by ACL"},
        {"name", remote, "app:name", "{}", true, R"("Test App")"},
        {"version", remote, "app:version", "{}", true, R"("1.2.3")"},
        {"identifier", local_caller(), "app:identifier", "{}", true, R"("org.example.testapp")"},
        {"not an object", remote, "app:name", "[]", false,
         "invalid args for app:name: the arguments must be a JSON object"},
        {"a NUL ends no JSON text", remote, "app:name", "{}\0x"sv, false,
         "invalid args for app:name: the arguments must be a JSON object"},
        {"missing argument", remote, "path:dirname", "{}", false,
         "invalid args for path:dirname: `path` is missing"},
        {"path text work", remote, "path:join", R"({"paths":["a","../b","c/"]})", true, R"("b/c/")"},
        {"menus", remote, "menu:set_as_macos_window_menu", "{}", false,
         "menu:set_as_macos_window_menu does not apply to this platform: the application's window and help "
         "menus "
         "are roles of macOS only"},
        {"tray icons", local_caller(), "tray:set_tooltip", "{}", false,
         "invalid args for tray:set_tooltip: `rid` is missing"},
        {"mobile only", remote, "window:activity_name", "{}", false,
         "window:activity_name is only available on Android"},
        {"remote pages read no files", remote, "image:from_path", R"({"path":"/etc/passwd"})", false,
         "image:from_path: remote pages may not read local files"},
        {"outside origin", remote_caller("https://outside.example/"), "app:name", "{}", false,
         "Command app:name not allowed by ACL"},
    };
    // Each case checks both the success flag and the exact answer text.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const [ok, answer] = call(c.who, c.operation, c.args);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(answer, c.answer);
    }
}

// This test swaps in a handler that records each request and keeps its resolver. That lets the
// answer come after dispatch has returned.
TEST_F(page_calls, local_commands_reach_the_handler_as_sent_and_may_answer_later) {
    std::vector<std::pair<std::string, std::string>> seen;
    std::function<void(std::string)> later;
    rt.commands = [&](fw::command_request const& request, fw::command_responder const& respond) {
        // The name and argument text are recorded exactly as the page sent them, to compare with
        // expected at the end.
        seen.emplace_back(request.name, request.args);
        // An exception from the handler becomes a failed answer, "Command throws failed: broken",
        // checked below.
        if (request.name == "throws")
            throw std::runtime_error("broken");
        // Storing the resolver defers the answer. dispatch returns without calling the callback.
        later = respond.resolve;
        return true;
    };
    std::optional<std::pair<bool, std::string>> answer;
    fw::dispatch_parsed_page_call(rt, local_caller(), "open_thing",
                                  fw::parse_json_text(R"({"url":"https://outside.example/"})"),
                                  [&](bool ok, std::string value) {
                                      answer = {ok, std::move(value)};
                                  });
    // No answer yet, because the handler only stored its resolver.
    EXPECT_FALSE(answer.has_value());
    later("null");
    EXPECT_EQ(answer, (std::pair{true, std::string("null")}));
    // A second resolve through the same responder leaves the first answer in place.
    later("\"again\""); // only the first answer counts
    EXPECT_EQ(answer, (std::pair{true, std::string("null")}));

    // call fails the test unless the throwing handler still produced exactly one answer.
    EXPECT_EQ(call(local_caller(), "throws", "{}"),
              (std::pair{false, std::string("Command throws failed: broken")}));
    // A remote page's command never reaches the handler.
    call(remote_caller("https://app.example.com/"), "open_thing", R"({"url":"x"})");
    // Only the two local commands were recorded. The remote "open_thing" was refused before the
    // handler.
    std::vector<std::pair<std::string, std::string>> const expected = {
        {"open_thing", R"({"url":"https://outside.example/"})"}, {"throws", "{}"}};
    EXPECT_EQ(seen, expected);
}

// A native listener receives each payload as JSON text, only from callers the table allows.
TEST_F(page_calls, events_from_allowed_pages_reach_native_listeners_and_others_do_not) {
    std::vector<std::string> received;
    rt.events.listen("open_external", [&](std::string_view payload) { received.emplace_back(payload); });

    // A page two levels below the allowed domain may emit, and emit answers "null".
    auto const emitted = call(remote_caller("https://a.b.example.com/"), "event:emit",
                              R"({"event":"open_external","payload":{"url":"https://outside.example/x"}})");
    EXPECT_EQ(emitted, (std::pair{true, std::string("null")}));
    // emit_to with target "app" reaches the same native listener.
    auto const to_app = call(local_caller(), "event:emit_to",
                             R"({"target":"app","event":"open_external","payload":{"url":"b"}})");
    EXPECT_TRUE(to_app.first);
    // A page outside both domains is refused, so its payload never arrives.
    auto const refused = call(remote_caller("https://outside.example/"), "event:emit",
                              R"({"event":"open_external","payload":{"url":"c"}})");
    EXPECT_EQ(refused.second, "Command event:emit not allowed by ACL");
    // An event name containing a space is rejected.
    auto const bad_name = call(local_caller(), "event:emit", R"({"event":"open external"})");
    EXPECT_FALSE(bad_name.first);

    // Exactly the two allowed payloads arrived, in the order sent.
    std::vector<std::string> const expected = {R"({"url":"https://outside.example/x"})", R"({"url":"b"})"};
    EXPECT_EQ(received, expected);
}

// Listeners and images registered by a page are kept per web view and cleared by forget_page.
TEST_F(page_calls, page_listeners_and_images_belong_to_their_web_view_until_it_forgets_them) {
    // The answer's text is the listener id, spliced into the unlisten arguments below.
    auto const listened = call(local_caller(), "event:listen", R"({"event":"tick","handler":7})");
    EXPECT_TRUE(listened.first);
    EXPECT_EQ(rt.page_listeners.size(), 1u);
    // Another web view cannot remove it.
    call(local_caller("second"), "event:unlisten", "{\"id\":" + listened.second + "}");
    EXPECT_EQ(rt.page_listeners.size(), 1u);

    // 1 x 2 pixels at four bytes each needs the eight bytes given.
    auto const image =
        call(local_caller(), "image:new", R"({"width":1,"height":2,"rgba":[1,2,3,4,5,6,7,8]})");
    EXPECT_TRUE(image.first);
    // The size object is printed with its keys sorted, height before width.
    EXPECT_EQ(call(local_caller(), "image:size", "{\"rid\":" + image.second + "}").second,
              R"({"height":2,"width":1})");
    // Pixels travel as base64 text, both ways.
    EXPECT_EQ(call(local_caller(), "image:rgba", "{\"rid\":" + image.second + "}").second,
              R"("AQIDBAUGBwg=")");
    // The base64 text returned by image:rgba is accepted back as the rgba field.
    auto const again = call(local_caller(), "image:new", R"({"width":1,"height":2,"rgba":"AQIDBAUGBwg="})");
    EXPECT_TRUE(again.first) << again.second;
    // 2 x 2 pixels need 16 bytes, and one byte is refused.
    EXPECT_FALSE(call(local_caller(), "image:new", R"({"width":2,"height":2,"rgba":[1]})").first);

    // A frame gets no events: they are delivered into the top document.
    auto frame = local_caller();
    // A caller that is not the top document may not listen.
    frame.top_document = false;
    EXPECT_EQ(call(frame, "event:listen", R"({"event":"tick","handler":7})").second,
              "event:listen: only the top document of a web view can listen; frames get no events");
    // The listener from the first call recorded the built-in origin of the page that registered
    // it.
    EXPECT_EQ(rt.page_listeners.front().origin, fw::builtin_content_origin());

    // After forget_page, no listener is left and the earlier image id no longer resolves.
    fw::forget_page(rt, "main");
    EXPECT_TRUE(rt.page_listeners.empty());
    EXPECT_FALSE(call(local_caller(), "image:size", "{\"rid\":" + image.second + "}").first);
}

TEST_F(page_calls, a_page_holds_a_bounded_number_of_listeners_and_images) {
    // The limit is reached exactly at max_page_listeners, 256 by the message below. The next call
    // is refused.
    for (std::size_t i = 0; i < fw::max_page_listeners; ++i)
        ASSERT_TRUE(call(local_caller(), "event:listen", R"({"event":"tick","handler":1})").first);
    EXPECT_EQ(call(local_caller(), "event:listen", R"({"event":"tick","handler":1})").second,
              "event:listen: a page may hold at most 256 listeners");
    // A new document starts with none.
    fw::forget_page(rt, "main");
    // After forget_page the count starts again from zero.
    EXPECT_TRUE(call(local_caller(), "event:listen", R"({"event":"tick","handler":1})").first);

    // Each image is 1 x 1, four bytes. The limit of max_page_images, 64 by the message, is reached
    // within the 64 MiB total.
    for (std::size_t i = 0; i < fw::max_page_images; ++i)
        ASSERT_TRUE(call(local_caller(), "image:new", R"({"width":1,"height":1,"rgba":"AAAAAA=="})").first);
    EXPECT_EQ(call(local_caller(), "image:new", R"({"width":1,"height":1,"rgba":"AAAAAA=="})").second,
              "image:new: a page may hold at most 64 images of 64 MiB together");
    fw::forget_page(rt, "main");
    EXPECT_TRUE(call(local_caller(), "image:new", R"({"width":1,"height":1,"rgba":"AAAAAA=="})").first);
}

// image:from_bytes accepts only PNG or JPEG. It reads the declared size before decoding and
// refuses more than 16777216 pixels, which is 4096 x 4096.
TEST_F(page_calls, images_are_read_only_as_png_or_jpeg_of_a_bounded_size) {
    struct case_t {
        char const* name;
        std::string args;
        char const* answer;
    };
    // A PNG header declaring 5000 x 5000 pixels, with nothing after it.
    std::string const huge_png =
        "[137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,19,136,0,0,19,136,8,6,0,0,0]";
    // The huge header is refused by its declared size, so its missing data is never decoded.
    case_t const cases[] = {
        {"neither PNG nor JPEG", R"({"bytes":"R0lGODlhAQABAAAAACw="})",
         "only PNG and JPEG images can be read"},
        {"larger than allowed, refused before decoding", R"({"bytes":)" + huge_png + "}",
         "the image is 5000 x 5000 pixels; at most 16777216 pixels can be read"},
        {"not base64", R"({"bytes":"@@@@"})",
         "invalid args for image:from_bytes: `bytes` must be base64 text or an array of bytes"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(local_caller(), "image:from_bytes", c.args),
                  (std::pair{false, std::string(c.answer)}));
    }
    // 4097 x 4096 is 16781312 pixels, above 16777216. The answer names the pixel limit rather than
    // the empty rgba.
    EXPECT_EQ(call(local_caller(), "image:new", R"({"width":4097,"height":4096,"rgba":""})").second,
              "invalid args for image:new: an image may have at most 16777216 pixels");
}

} // namespace
