#include "navigation_guard.hpp"
#include "open_outside.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

namespace {

using namespace std::string_literals;
using kestrova::navigation_verdict;

constexpr navigation_verdict stays{};
navigation_verdict opens(std::string address) {
    return {.allow = false, .open = std::move(address)};
}
constexpr navigation_verdict cancels{.allow = false, .open = std::nullopt};

struct verdict_case {
    char const* target;
    navigation_verdict expected;
};

void expect_verdicts(std::span<verdict_case const> cases) {
    for (auto const& c : cases) {
        SCOPED_TRACE(c.target);
        auto const target = url::parse(c.target);
        ASSERT_TRUE(target);
        EXPECT_EQ(kestrova::judge_navigation(*target), c.expected);
    }
}

TEST(navigation_guard, judges_each_rule_in_order) {
    verdict_case const cases[] = {
        // Built-in content, the game and local content stay.
        {"app://localhost/", stays},
        {"https://play.kestrova.com/", stays},
        {"https://deep.play.kestrova.com/table?id=1#top", stays},
        {"https://play.kestrova.games/", stays},
        {"http://localhost:8080/", stays},
        // The payment service leaves, as serialised, even from a game host (rule 3 before rule 4).
        {"https://checkout.stripe.com/c/pay/cs_test#fid",
         opens("https://checkout.stripe.com/c/pay/cs_test#fid")},
        {"https://play.kestrova.com/buy?next=https://stripe.com/x",
         opens("https://play.kestrova.com/buy?next=https://stripe.com/x")},
        // Other web pages leave; the opener gets the serialisation, host in lower case.
        {"https://outside.example/a", opens("https://outside.example/a")},
        {"http://OUTSIDE.Example/A b", opens("http://outside.example/A%20b")},
        // Tests are case-sensitive: a capitalised payment domain in the path is not found.
        {"https://outside.example/STRIPE.COM", opens("https://outside.example/STRIPE.COM")},
        // A game domain or the loopback name anywhere in the text keeps the page (sign-in return addresses).
        {"https://login.outside.example/?return=https://play.kestrova.com/", stays},
        {"https://outside.example/#localhost", stays},
        // A blob is judged by the origin that made it: the game's stay, any other is cancelled with nothing
        // to
        // open, however the game's domains appear in it.
        {"blob:https://play.kestrova.com/0b5c", stays},
        {"blob:https://deep.play.kestrova.com/0b5c", stays},
        {"blob:https://play.kestrova.games/0b5c", stays},
        {"blob:https://outside.example/0b5c", cancels},
        {"blob:https://outside.example/play.kestrova.com", cancels},
        {"blob:https://play.kestrova.com.outside.example/0b5c", cancels},
        {"blob:https://notkestrova.com/0b5c", cancels},
        {"blob:http://play.kestrova.com/0b5c", cancels},
        {"blob:https://play.kestrova.com:8443/0b5c", cancels},
        {"blob:null/0b5c", cancels},
        {"blob:app://localhost/0b5c", cancels},
        // Other schemes are the web view's affair.
        {"about:blank", stays},
        {"about:srcdoc", stays},
        {"data:text/html,<p>x", stays},
        {"data:text/html,https://outside.example/", stays},
        {"file:///etc/passwd", stays},
        {"mailto:someone@outside.example", stays},
    };
    expect_verdicts(cases);
}

TEST(navigation_guard, carries_out_action_and_custom_scheme_urls) {
    verdict_case const cases[] = {
        {"https://play.kestrova.com/__kestrova_action__/open_external?url=https%3A%2F%2Foutside.example%2F",
         opens("https://outside.example/")},
        // An action URL on any host, the payment domain's included, and inside a longer path segment.
        {"https://checkout.stripe.com/__kestrova_action__/open_external?url=x", opens("x")},
        {"https://outside.example/pre__kestrova_action__/open_externalpost?url=y", opens("y")},
        // Without a pair named url nothing opens, and the navigation is still cancelled.
        {"https://play.kestrova.com/__kestrova_action__/open_external?a=1", cancels},
        {"https://play.kestrova.com/__kestrova_action__/open_external", cancels},
        // The action path only in the query or the fragment does not make an action URL.
        {"https://outside.example/?p=__kestrova_action__/open_external&url=z",
         opens("https://outside.example/?p=__kestrova_action__/open_external&url=z")},
        {"https://play.kestrova.com/#__kestrova_action__/open_external?url=z", stays},
        // The query's pairs: the first url counts; "url" alone is the empty address; form decoding.
        {"https://play.kestrova.com/__kestrova_action__/open_external?a=1&url=X&url=Y", opens("X")},
        {"https://play.kestrova.com/__kestrova_action__/open_external?url", opens("")},
        {"https://play.kestrova.com/__kestrova_action__/open_external?url=a+b%2Bc", opens("a b+c")},
        {"https://play.kestrova.com/__kestrova_action__/open_external?url=%E2%82%AC", opens("\u20ac")},
        {"https://play.kestrova.com/__kestrova_action__/open_external?url=%FF", opens("\ufffd")},
        {"https://play.kestrova.com/__kestrova_action__/open_external?url=%zz", opens("%zz")},
        // Custom-scheme URLs: percent-decoding only, "+" stays; the parser lowers the scheme.
        {"kestrova-open-external:https%3A%2F%2Foutside.example%2F", opens("https://outside.example/")},
        {"kestrova-open-external:a+b%20c", opens("a+b c")},
        {"KESTROVA-OPEN-EXTERNAL:x", opens("x")},
        {"kestrova-open-external:", opens("")},
        {"kestrova-open-external:%zz%FF", opens("%zz\ufffd")},
        // The action path before the "?" of a custom-scheme URL makes it an action URL (rule 1 first).
        {"kestrova-open-external:foo/__kestrova_action__/open_external?url=q", opens("q")},
    };
    expect_verdicts(cases);
}

TEST(open_outside, reads_the_event_payload_as_one_json_text) {
    struct case_t {
        std::string payload;
        std::optional<std::string> address;
    };
    case_t const cases[] = {
        {R"({"url":"https://outside.example/"})", "https://outside.example/"},
        {" \t\r\n{\"url\":\"\"}\n ", ""},                // JSON whitespace around the value
        {R"({"url":"x"} y)", std::nullopt},              // trailing garbage
        {"{\"url\":\"x\"}\u00a0", std::nullopt},         // no-break space is not JSON whitespace
        {R"({"url":"a","url":"b"})", "b"},               // the last duplicate counts
        {R"({"a":{"url":"x"}})", std::nullopt},          // only the top-level member
        {R"("https://outside.example/")", std::nullopt}, // a bare string
        {R"(["https://outside.example/"])", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"url":1})", std::nullopt},
        {R"({"url":null})", std::nullopt},
        {R"({"url":"\u0000x"})", "\0x"s},      // reaches the opener, which drops it
        {"{\"url\":\"\xff\"}", std::nullopt},  // not UTF-8: not a JSON text
        {"{\"url\":\"x\"}\0y"s, std::nullopt}, // a NUL ends no JSON text
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(kestrova::address_from_event(c.payload), c.address);
    }
}

TEST(open_outside, checks_the_command_arguments) {
    struct case_t {
        std::string args;
        std::expected<std::string, std::string> expected;
    };
    auto const error = [](std::string reason) {
        return std::unexpected("invalid args `url` for command `open_external`: " + reason);
    };
    case_t const cases[] = {
        {R"({"url":"https://outside.example/"})", "https://outside.example/"},
        {R"({"url":""})", ""},
        {R"({})", error("command open_external missing required key url")},
        {R"(null)", error("command open_external missing required key url")},
        {R"({"url":1})", error("invalid type: number, expected a string")},
        {R"({"url":true})", error("invalid type: boolean, expected a string")},
        {R"({"url":null})", error("invalid type: null, expected a string")},
        {R"({"url":["x"]})", error("invalid type: array, expected a string")},
        {R"({"url":{}})", error("invalid type: object, expected a string")},
        {"{\"url\":\"x\"}\0{\"url\":1}"s, error("command open_external missing required key url")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(kestrova::address_from_command(c.args), c.expected);
    }
}

TEST(open_outside, hands_the_system_only_web_and_mail_addresses) {
    struct case_t {
        std::string address;
        std::optional<std::string> launched;
    };
    case_t const cases[] = {
        {"https://outside.example/a b", "https://outside.example/a%20b"},
        {"HTTP://Outside.Example", "http://outside.example/"},
        {"https://b\u00fccher.example/\u00e9", "https://xn--bcher-kva.example/%C3%A9"}, // ASCII, host too
        {"mailto:someone@outside.example?subject=hi", "mailto:someone@outside.example?subject=hi"},
        {"mailto:/.//x?attach=y", "mailto:/.//x"}, // a path stays a path
        // A host may hold ` { and }, which encoded would be decoded again by the next parser: no launch.
        {"https://play.kestrova`com/", std::nullopt},
        {"https://a{b}.example/", std::nullopt},
        {"mailto://a`b/c", "mailto://a%60b/c"}, // a mailto: host is opaque, and keeps its escapes
        // Shell metacharacters stay inside the one URL argument, percent-encoded; & separates query pairs.
        {R"(https://outside.example/?q=&|<>^%"')", "https://outside.example/?q=&%7C%3C%3E%5E%25%22%27"},
        // Local programs, files, shares and other schemes never reach the system.
        {"file:///usr/bin/xterm", std::nullopt},
        {"/usr/bin/xterm", std::nullopt},
        {R"(\\host\share\x.exe)", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://outside.example/", std::nullopt},
        {"vscode://file/etc/passwd", std::nullopt},
        {"outside.example", std::nullopt}, // not absolute
        {"", std::nullopt},
        {"https://outside.example/\0x"s, std::nullopt}, // a NUL anywhere
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(kestrova::launchable_address(c.address), c.launched);
    }
}

// The table that the platforms' launch tests share: what each hostile address becomes before any launch.
TEST(open_outside, leaves_nothing_for_a_command_line_to_reinterpret) {
    std::ifstream file(KESTROVA_HOSTILE_ADDRESSES);
    auto const table = nlohmann::json::parse(file);
    ASSERT_FALSE(table.empty());
    for (auto const& row : table) {
        SCOPED_TRACE(row.at("why").get<std::string>());
        auto const launched = kestrova::launchable_address(row.at("address").get<std::string>());
        auto const expected = row.at("launched");
        EXPECT_EQ(launched, expected.is_null() ? std::nullopt : std::optional(expected.get<std::string>()));
        if (!launched)
            continue;
        // Still the same URL, and already in its final form.
        auto const again = url::parse(*launched);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->href(), *launched);
        EXPECT_EQ(kestrova::launchable_address(*launched), launched);
    }
}

} // namespace
