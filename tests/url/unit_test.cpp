// The URL behaviours the navigation guard and the open-outside requests rely on.

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <url/form_urlencoded.hpp>
#include <url/percent_encoding.hpp>
#include <url/url.hpp>
#include <url/url_pattern.hpp>
#include <vector>

namespace {

struct url_case {
    char const* name;
    char const* input;
    char const* href;
    char const* scheme;
    url::host_kind kind;
    char const* host;
    std::optional<std::uint16_t> port;
    char const* pathname;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
    bool opaque_path;
    char const* origin;
};

using enum url::host_kind;

url_case const url_cases[] = {
    {"game start address", "https://play.kestrova.com/", "https://play.kestrova.com/", "https", domain,
     "play.kestrova.com", std::nullopt, "/", std::nullopt, std::nullopt, false, "https://play.kestrova.com"},
    // The fragment is kept apart from the path, so the guard's path test never sees "#fid".
    {"payment page", "https://checkout.stripe.com/c/pay/cs_test_a1#fid",
     "https://checkout.stripe.com/c/pay/cs_test_a1#fid", "https", domain, "checkout.stripe.com", std::nullopt,
     "/c/pay/cs_test_a1", std::nullopt, "fid", false, "https://checkout.stripe.com"},
    // A custom scheme has an opaque path that stays percent-encoded; the opener decodes it itself.
    {"custom-scheme request", "kestrova-open-external:https%3A%2F%2Fx",
     "kestrova-open-external:https%3A%2F%2Fx", "kestrova-open-external", none, "", std::nullopt,
     "https%3A%2F%2Fx", std::nullopt, std::nullopt, true, "null"},
    // Scheme and host are lower-cased; path, query and fragment keep their case.
    {"upper case", "HTTP://EXAMPLE.COM/A?Q#F", "http://example.com/A?Q#F", "http", domain, "example.com",
     std::nullopt, "/A", "Q", "F", false, "http://example.com"},
    {"action URL",
     "https://play.kestrova.com/__kestrova_action__/open_external?url=https%3A%2F%2Fcheckout.stripe.com%2F",
     "https://play.kestrova.com/__kestrova_action__/open_external?url=https%3A%2F%2Fcheckout.stripe.com%2F",
     "https", domain, "play.kestrova.com", std::nullopt, "/__kestrova_action__/open_external",
     "url=https%3A%2F%2Fcheckout.stripe.com%2F", std::nullopt, false, "https://play.kestrova.com"},
    // A look-alike host that only starts with the game host is a different host.
    {"look-alike host", "https://play.kestrova.com.evil.example/", "https://play.kestrova.com.evil.example/",
     "https", domain, "play.kestrova.com.evil.example", std::nullopt, "/", std::nullopt, std::nullopt, false,
     "https://play.kestrova.com.evil.example"},
    // Everything before '@' is user information, not the host.
    {"credentials trick", "https://play.kestrova.com@evil.example/x",
     "https://play.kestrova.com@evil.example/x", "https", domain, "evil.example", std::nullopt, "/x",
     std::nullopt, std::nullopt, false, "https://evil.example"},
    // Special URLs read '\' as '/', and the default port disappears.
    {"backslashes and default port", "https:\\\\play.kestrova.com:443\\a\\..\\b",
     "https://play.kestrova.com/b", "https", domain, "play.kestrova.com", std::nullopt, "/b", std::nullopt,
     std::nullopt, false, "https://play.kestrova.com"},
    {"IPv6 loopback with port", "http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/", "http", ipv6, "[::1]",
     8080, "/", std::nullopt, std::nullopt, false, "http://[::1]:8080"},
    // A lone '?' gives an empty query, which is not the same as no query.
    {"empty query", "https://play.kestrova.com/?", "https://play.kestrova.com/?", "https", domain,
     "play.kestrova.com", std::nullopt, "/", "", std::nullopt, false, "https://play.kestrova.com"},
    {"mailto", "mailto:help@kestrova.com", "mailto:help@kestrova.com", "mailto", none, "", std::nullopt,
     "help@kestrova.com", std::nullopt, std::nullopt, true, "null"},
    // The loopback name is a domain, not an IP address; the program compares it as text.
    {"loopback name", "http://LOCALHOST:3000/", "http://localhost:3000/", "http", domain, "localhost", 3000,
     "/", std::nullopt, std::nullopt, false, "http://localhost:3000"},
};

} // namespace

TEST(url, component_views) {
    for (auto const& c : url_cases) {
        SCOPED_TRACE(c.name);
        auto const u = url::parse(c.input);
        EXPECT_TRUE(u.has_value());
        if (!u) {
            continue;
        }
        EXPECT_EQ(u->href(), c.href);
        EXPECT_EQ(u->scheme(), c.scheme);
        EXPECT_EQ(u->host_type(), c.kind);
        EXPECT_EQ(u->host(), c.host);
        EXPECT_EQ(u->port(), c.port);
        EXPECT_EQ(u->pathname(), c.pathname);
        EXPECT_EQ(u->query(), c.query);
        EXPECT_EQ(u->fragment(), c.fragment);
        EXPECT_EQ(u->has_opaque_path(), c.opaque_path);
        EXPECT_EQ(u->origin(), c.origin);
        // The serialisation parses back to itself, so a guard that re-parses an href sees the same URL.
        auto const again = url::parse(u->href());
        EXPECT_TRUE(again && again->href() == u->href());
    }
}

TEST(url, relative_to_game_page) {
    struct case_t {
        char const* name;
        char const* input;
        char const* href; // nullptr: parsing fails
    };
    case_t const cases[] = {
        {"action path", "/__kestrova_action__/open_external?url=x",
         "https://play.kestrova.com/__kestrova_action__/open_external?url=x"},
        // A scheme-relative link leaves the game host.
        {"scheme-relative", "//checkout.stripe.com/c", "https://checkout.stripe.com/c"},
        {"fragment only", "#top", "https://play.kestrova.com/lobby/room?id=7#top"},
        {"dot segments", "../../x", "https://play.kestrova.com/x"},
        {"empty host", "https://", nullptr},
        // A space is a forbidden host code point.
        {"space in host", "https://play kestrova.com/", nullptr},
        {"port too large", "https://play.kestrova.com:65536/", nullptr},
    };
    auto const base = url::parse("https://play.kestrova.com/lobby/room?id=7");
    EXPECT_TRUE(base.has_value());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const u = url::parse(c.input, base ? &*base : nullptr);
        if (c.href == nullptr) {
            EXPECT_FALSE(u.has_value());
        } else {
            EXPECT_TRUE(u && u->href() == c.href) << (u ? u->href() : "failure");
        }
    }
}

// What the parser does with the bytes before it reads them: ill-formed UTF-8 becomes U+FFFD first, then tabs
// and newlines go, so a tab inside an ill-formed sequence cannot join its bytes into a character.
TEST(url, bytes_before_parsing) {
    struct case_t {
        char const* name;
        std::string_view input;
        char const* href; // nullptr: parsing fails
    };
    case_t const cases[] = {
        // EF BC 8E is U+FF0E FULLWIDTH FULL STOP, which a host maps to '.'.
        {"fullwidth full stop", "https://play\xEF\xBC\x8Ekestrova.com/", "https://play.kestrova.com/"},
        // With a tab inside, the bytes are two ill-formed sequences, two U+FFFD, which no host may hold.
        {"tab inside a sequence", "https://play\xEF\xBC\t\x8Ekestrova.com/", nullptr},
        {"newline inside a sequence", "https://play\xEF\n\xBC\x8Ekestrova.com/", nullptr},
        {"ill-formed in the path", "https://play.kestrova.com/a\xEF\xBC\tb",
         "https://play.kestrova.com/a%EF%BF%BDb"},
        {"tabs between characters", "https://play.\tkestrova.com/\xC3\xA9\r\n",
         "https://play.kestrova.com/%C3%A9"},
        {"trimmed controls and spaces", "\x01 https://play.kestrova.com/ \x1F", "https://play.kestrova.com/"},
        // A host is percent-decoded, then read as UTF-8, before IDNA.
        {"percent-encoded international host", "https://b%C3%BCcher.example/",
         "https://xn--bcher-kva.example/"},
        {"raw international host",
         "https://b\xC3\xBC"
         "cher.example/",
         "https://xn--bcher-kva.example/"},
        {"percent-encoded ill-formed host", "https://b%C3cher.example/", nullptr},
        {"tabs and newlines in every component", "https://x.test/a\tb?c\nd#e\rf", "https://x.test/ab?cd#ef"},
        // A control other than tab and newline stays, percent-encoded.
        {"other control",
         "https://x.test/a\x01"
         "b",
         "https://x.test/a%01b"},
        {"ill-formed after a long ASCII run", "https://x.test/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xFF?q",
         "https://x.test/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa%EF%BF%BD?q"},
        // Each component's own set, and the byte that ends its run, which is not encoded.
        {"runs to encode", "https://x.test/\xE2\x82\xAC\xE2\x82\xAC x?\xE2\x82\xAC'#\xE2\x82\xAC`",
         "https://x.test/%E2%82%AC%E2%82%AC%20x?%E2%82%AC%27#%E2%82%AC%60"},
        {"not special: the quote stays", "foo://x/?a'b", "foo://x/?a'b"},
        // An opaque path's last space before a query or fragment is encoded, so that it survives a re-parse.
        {"opaque path, space before the query", "sms:a ?b", "sms:a%20?b"},
        {"opaque path, spaces before the fragment", "sms:a  #b", "sms:a %20#b"},
        {"opaque path, space at the end", "sms:a b ", "sms:a b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const u = url::parse(c.input);
        if (c.href == nullptr) {
            EXPECT_FALSE(u.has_value()) << u->href();
        } else {
            EXPECT_TRUE(u && u->href() == c.href) << (u ? u->href() : "failure");
        }
    }
}

namespace {

// A text made of runs: each piece repeated its count of times.
std::string runs(std::vector<std::pair<std::string_view, int>> const& pieces) {
    std::string out;
    for (auto const& [piece, count] : pieces) {
        for (int i = 0; i < count; ++i) {
            out += piece;
        }
    }
    return out;
}

} // namespace

// Labels of any length get their Punycode, also past the 1,000 code points where ICU's encoder stops; UTS #46
// mapping and validation still apply to them.
TEST(url, long_international_labels) {
    struct case_t {
        char const* name;
        std::vector<std::pair<std::string_view, int>> host;
        std::vector<std::pair<std::string_view, int>> ascii; // empty: parsing fails
    };
    case_t const cases[] = {
        {"1,000 code points", {{"\u00E9", 1000}, {".com", 1}}, {{"xn--9c", 1}, {"a", 1000}, {".com", 1}}},
        {"1,001 code points", {{"\u00E9", 1001}, {".com", 1}}, {{"xn--9c", 1}, {"a", 1001}, {".com", 1}}},
        // Mapping first: upper case becomes lower case.
        {"mapped", {{"\u00C9", 1001}, {".com", 1}}, {{"xn--9c", 1}, {"a", 1001}, {".com", 1}}},
        // Basic code points come first, then the delimiter.
        {"with basic code points",
         {{"play-", 1}, {"\u00E9", 1200}, {".kestrova.com", 1}},
         {{"xn--play--fs", 1}, {"a", 1200}, {".kestrova.com", 1}}},
        {"two code points interleaved",
         {{"\u9EBB\u5C06", 600}, {".com", 1}},
         {{"xn--pet", 1}, {"a", 599}, {"197373hba", 1}, {"b", 598}, {".com", 1}}},
        {"right to left", {{"\u0627", 1001}, {"1.com", 1}}, {{"xn--1-ymc", 1}, {"a", 1000}, {".com", 1}}},
        {"long label beside a short one",
         {{"\u9EBB", 1500}, {".\u00E9.com", 1}},
         {{"xn--mc7", 1}, {"a", 1500}, {".xn--9ca.com", 1}}},
        // A zero width joiner needs a virama before it, a European digit has no place in a right-to-left
        // label.
        {"joiner out of context", {{"\u00E9", 1001}, {"\u200D.com", 1}}, {}},
        {"Arabic-Indic digit in a left-to-right label", {{"\u00E9", 1001}, {"\u0661.com", 1}}, {}},
        {"disallowed code point", {{"\u00E9", 1001}, {"\uFFFD.com", 1}}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const u = url::parse("https://" + runs(c.host) + "/x");
        if (c.ascii.empty()) {
            EXPECT_FALSE(u.has_value());
        } else {
            EXPECT_TRUE(u && u->host() == runs(c.ascii) && u->href() == "https://" + runs(c.ascii) + "/x")
                << (u ? u->href().substr(0, 80) : "failure");
        }
    }
}

TEST(form_urlencoded, pairs) {
    struct case_t {
        char const* name;
        char const* input;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    case_t const cases[] = {
        // Repeated names stay in order; the guard takes the first "url".
        {"repeated names", "a=1&url=X&url=Y", {{"a", "1"}, {"url", "X"}, {"url", "Y"}}},
        {"name without '='", "url", {{"url", ""}}},
        // '+' is a space, but an encoded '+' stays a plus.
        {"plus and encoded plus", "a+b%2Bc", {{"a b+c", ""}}},
        {"UTF-8 sequence", "v=%E2%82%AC", {{"v", "\u20AC"}}},
        // A byte that is not UTF-8 becomes U+FFFD.
        {"invalid UTF-8", "v=%FF", {{"v", "\uFFFD"}}},
        {"not a percent escape", "v=%zz", {{"v", "%zz"}}},
        {"empty pieces", "&&a=&=b&", {{"a", ""}, {"", "b"}}},
        {"only the first '=' splits", "url=https://x/?a=b", {{"url", "https://x/?a=b"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const pairs = url::parse_form_urlencoded(c.input);
        EXPECT_EQ(pairs.size(), c.pairs.size());
        for (std::size_t i = 0; i < std::min(pairs.size(), c.pairs.size()); ++i) {
            EXPECT_EQ(pairs[i].name, c.pairs[i].first);
            EXPECT_EQ(pairs[i].value, c.pairs[i].second);
        }
    }
}

TEST(percent_encoding, decode) {
    struct case_t {
        char const* name;
        std::string_view input;
        std::string_view output;
    };
    case_t const cases[] = {
        {"encoded address", "https%3A%2F%2Fcheckout.stripe.com%2F", "https://checkout.stripe.com/"},
        {"lower-case hex", "%e2%82%ac", "\u20AC"},
        // Bytes out: an invalid UTF-8 byte is not replaced here.
        {"raw byte", "%FF", "\xFF"},
        {"incomplete escapes", "%zz%4%", "%zz%4%"},
        // '+' means space only in form-urlencoded text.
        {"plus", "a+b", "a+b"},
        {"NUL byte", std::string_view("%00", 3), std::string_view("\0", 1)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(url::percent_decode(c.input), c.output);
    }
}

TEST(url_pattern, access_rule_patterns) {
    struct case_t {
        char const* name;
        char const* pattern;
        char const* input;
        bool matches;
    };
    case_t const cases[] = {
        {"game sub-domain", "https://*.kestrova.com/*", "https://play.kestrova.com/lobby?x=1#y", true},
        {"nested sub-domain", "https://*.kestrova.com/*", "https://a.b.kestrova.com/", true},
        // The wildcard needs at least a '.' before the domain: the bare domain is not a sub-domain.
        {"bare domain", "https://*.kestrova.com/*", "https://kestrova.com/", false},
        {"look-alike suffix", "https://*.kestrova.com/*", "https://play.kestrova.com.evil.example/", false},
        {"look-alike prefix", "https://*.kestrova.com/*", "https://playkestrova.com/", false},
        // The pattern names https; the default port is elided, an explicit other port is not matched.
        {"plain http", "https://*.kestrova.com/*", "http://play.kestrova.com/", false},
        {"other port", "https://*.kestrova.com/*", "https://play.kestrova.com:8443/", false},
        {"default port", "https://*.kestrova.com/*", "https://play.kestrova.com:443/", true},
        // Host names are compared after the URL parser lower-cases them.
        {"upper-case host", "https://*.kestrova.games/*", "HTTPS://CDN.KESTROVA.GAMES/x", true},
        {"second domain", "https://*.kestrova.games/*", "https://cdn.kestrova.games/tiles.png", true},
        {"credentials trick", "https://*.kestrova.com/*", "https://play.kestrova.com@evil.example/", false},
        {"named group", "https://play.kestrova.com/room/:id", "https://play.kestrova.com/room/42", true},
        {"named group needs a segment", "https://play.kestrova.com/room/:id",
         "https://play.kestrova.com/room/", false},
        {"digits only", "https://play.kestrova.com/room/:id(\\d+)", "https://play.kestrova.com/room/4a",
         false},
        {"optional group", "https://play.kestrova.com/room/:id?", "https://play.kestrova.com/room", true},
        // "**" is a wildcard with a '*' modifier: one unbounded repeat inside another, which must not cost
        // the matcher a backtracking step per way of splitting the sub-domain.
        {"double wildcard", "https://**.kestrova.games/*", "https://cdn.kestrova.games/tiles.png", true},
        {"double wildcard, long sub-domain", "https://**.kestrova.games/*",
         "https://a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.kestrova.games/", true},
        {"double wildcard, bare domain", "https://**.kestrova.games/*", "https://kestrova.games/", false},
        {"double wildcard, look-alike suffix", "https://**.kestrova.games/*",
         "https://cdn.kestrova.games.evil.example/", false},
        // An opaque path keeps a leading space, in the pattern as in the URL (found by the fuzzer).
        {"opaque path with a leading space", "mailto: help@kestrova.com", "mailto: help@kestrova.com", true},
        {"opaque path without it", "mailto: help@kestrova.com", "mailto:help@kestrova.com", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const pattern = url::url_pattern::create(c.pattern);
        EXPECT_TRUE(pattern.has_value()) << (pattern ? "" : pattern.error().message);
        if (pattern) {
            EXPECT_EQ(pattern->test(c.input), std::optional<bool>(c.matches));
        }
    }
}

TEST(url_pattern, groups_and_components) {
    auto const pattern = url::url_pattern::create("https://:sub.kestrova.com/room/:id/*");
    EXPECT_TRUE(pattern.has_value());
    if (!pattern) {
        return;
    }
    EXPECT_EQ(pattern->protocol(), "https");
    EXPECT_EQ(pattern->hostname(), ":sub.kestrova.com");
    EXPECT_EQ(pattern->pathname(), "/room/:id/*");
    // Components after the pathname that the string leaves out match anything.
    EXPECT_EQ(pattern->search(), "*");
    auto const u = url::parse("https://play.kestrova.com/room/42/chat/log");
    auto const result = u ? pattern->exec(*u) : std::nullopt;
    EXPECT_TRUE(result.has_value());
    if (result) {
        using group = std::pair<std::string, std::optional<std::string>>;
        EXPECT_EQ(result->hostname.groups, (std::vector<group>{{"sub", "play"}}));
        EXPECT_EQ(result->pathname.groups, (std::vector<group>{{"id", "42"}, {"0", "chat/log"}}));
    }
    // A relative pattern takes the components before it from the base URL.
    auto const relative = url::url_pattern::create("/room/*", "https://play.kestrova.com");
    EXPECT_TRUE(relative && relative->hostname() == "play.kestrova.com" &&
                relative->test("https://play.kestrova.com/room/1"));
    // Input that does not parse is not a match but "no answer".
    EXPECT_TRUE(relative && relative->test("https://") == std::nullopt);
}

TEST(url_pattern, refused_at_construction) {
    struct case_t {
        char const* name;
        char const* pattern;
        char const* message_part;
    };
    case_t const cases[] = {
        // Look-ahead is outside the subset the matcher implements exactly, so it is refused, never
        // approximated.
        {"look-ahead", "https://x.test/:id((?=a)a)", "lookaround"},
        // Inside a regexp group "\\1" refers to the enclosing capture; backreferences are outside the subset.
        {"backreference", "https://x.test/:id((?:a)\\1)", "backreference"},
        {"property escape", "https://x.test/:id(\\p{L}+)", "property"},
        // A capturing group inside a regexp group is a syntax error of the pattern language itself.
        {"capture in regexp", "https://x.test/:id((a))", "invalid pattern syntax"},
        {"duplicate name", "https://x.test/:id/:id", "duplicate"},
        {"no protocol or base", "/room/*", "base URL"},
        {"bad hostname", "https://bad host/", "hostname"},
        {"unbalanced brace", "https://x.test/{a", "unexpected token"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const pattern = url::url_pattern::create(c.pattern);
        EXPECT_FALSE(pattern.has_value());
        if (!pattern) {
            EXPECT_NE(pattern.error().message.find(c.message_part), std::string::npos)
                << pattern.error().message;
        }
    }
}

TEST(url_pattern, constructor_string) {
    auto const init = url::parse_constructor_string("https://*.kestrova.com/*");
    EXPECT_TRUE(init.has_value());
    if (init) {
        EXPECT_EQ(init->protocol, "https");
        EXPECT_EQ(init->hostname, "*.kestrova.com");
        // No port in the string after a hostname means the empty port, not "any port".
        EXPECT_EQ(init->port, "");
        EXPECT_EQ(init->pathname, "/*");
        // Search and hash are left open; create() turns them into wildcards.
        EXPECT_EQ(init->search, std::nullopt);
        EXPECT_EQ(init->hash, std::nullopt);
    }
}

// Class set operations of the 'v' flag; the differential check cannot read their results from Node 20's
// engine, which gets some of them wrong, so the expected values here follow ECMAScript's set semantics by
// hand.
TEST(url_pattern, class_set_operations) {
    struct case_t {
        char const* name;
        char const* regexp;
        char const* input;
        bool matches;
    };
    case_t const cases[] = {
        {"empty intersection", "[a&&b]", "a", false},
        {"intersection with a nested class", "[\\w&&[a-c]]", "b", true},
        {"outside the intersection", "[\\w&&[a-c]]", "d", false},
        {"subtraction keeps the rest", "[\\d--[0-4]]", "7", true},
        {"subtraction removes", "[\\d--[0-4]]", "3", false},
        // The negation applies to the whole subtraction.
        {"negated subtraction", "[^\\d--5]", "5", true},
        {"negated subtraction excludes", "[^\\d--5]", "3", false},
        {"negated nested class", "[[^a]&&[a-c]]", "a", false},
        {"chained subtraction", "[[a-z]--[aeiou]--y]", "y", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        url::url_pattern_init init;
        init.search = std::string("(") + c.regexp + ")";
        auto const pattern = url::url_pattern::create(init);
        EXPECT_TRUE(pattern.has_value()) << (pattern ? "" : pattern.error().message);
        if (pattern) {
            url::url_pattern_init input;
            input.search = c.input;
            EXPECT_EQ(pattern->test(input), c.matches);
        }
    }
}

// A repeat of a group that repeats one character is matched as a repeat of the character; which part of the
// input each group takes stays ECMAScript's (the values are Node's).
TEST(url_pattern, nested_repeats) {
    struct case_t {
        char const* name;
        char const* search;
        char const* input;
        std::optional<std::string> first_group; // nullopt: no match.
    };
    case_t const cases[] = {
        {"greedy in greedy leaves one", "((?:a*)*)(a)", "aaa", "aa"},
        {"lazy in greedy is greedy", "((?:a+?)*)(a)", "aaa", "aa"},
        {"lazy empty-or-more in one-or-more", "((?:a*?)+)(a+)", "aaa", "aa"},
        {"a class", "((?:[ab]*)*)(b.*)", "abab", "aba"},
        {"a class escape", "((?:\\w*)*)(\\d)", "ab12", "ab1"},
        // Each of the two required iterations takes at least one character.
        {"two required iterations", "((?:a+){2,})(a*)", "a", std::nullopt},
        {"two required iterations met", "((?:a+){2,})(a*)", "aa", "aa"},
        // A lazy outer repeat tries the fewest iterations first: not the same as one repeat, left as it is.
        {"lazy outer repeat", "((?:a*)*?)(a+)", "aaa", ""},
        // A minimum of two per iteration splits a run only in some ways: left as it is.
        {"two or more per iteration", "((?:a{2,})*)(a*)", "aaaaa", "aaaaa"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        url::url_pattern_init init;
        init.search = c.search;
        auto const pattern = url::url_pattern::create(init);
        EXPECT_TRUE(pattern.has_value()) << (pattern ? "" : pattern.error().message);
        if (!pattern) {
            continue;
        }
        url::url_pattern_init input;
        input.search = c.input;
        auto const result = pattern->exec(input);
        EXPECT_EQ(result.has_value(), c.first_group.has_value());
        if (result && c.first_group) {
            EXPECT_EQ(result->search.groups.at(0).second, c.first_group);
        }
    }
}

TEST(url_pattern, nesting_limits) {
    auto const pattern = url::url_pattern::create("https://play.kestrova.com/:part+");
    auto const wildcard = url::url_pattern::create("https://*.kestrova.com/*");
    EXPECT_TRUE(pattern.has_value() && wildcard.has_value());
    if (!pattern || !wildcard) {
        return;
    }
    std::string path;
    for (int i = 0; i < 100; ++i) {
        path += "/p";
    }
    EXPECT_EQ(pattern->test("https://play.kestrova.com" + path), std::optional<bool>(true));
    // A repeated named group is matched without backtracking, so twenty thousand segments match as one
    // hundred do, instead of running into the limits of the backtracking matcher.
    for (int i = 0; i < 20000; ++i) {
        path += "/p";
    }
    EXPECT_EQ(pattern->test("https://play.kestrova.com" + path), std::optional<bool>(true));
    EXPECT_EQ(wildcard->test("https://play.kestrova.com" + path), std::optional<bool>(true));
    // Four lazy groups on a segment with thousands of '-' would backtrack for minutes; without backtracking
    // the answer is a prompt "no match", while the short form still matches.
    auto const groups = url::url_pattern::create("https://play.kestrova.com/:a-:b-:c-:d!");
    EXPECT_TRUE(groups.has_value());
    if (groups) {
        std::string segment;
        for (int i = 0; i < 3000; ++i) {
            segment += "x-";
        }
        EXPECT_EQ(groups->test("https://play.kestrova.com/" + segment + "x"), std::optional<bool>(false));
        EXPECT_EQ(groups->test("https://play.kestrova.com/w-x-y-z!"), std::optional<bool>(true));
    }
    // Two repeats side by side inside a third split a run of 'x' in exponentially many ways; a regexp group
    // is matched by backtracking, and the step budget still answers "no match" long before a minute.
    auto const splits = url::url_pattern::create("https://play.kestrova.com/:run((?:x+x+)+)!");
    EXPECT_TRUE(splits.has_value());
    if (splits) {
        EXPECT_EQ(splits->test("https://play.kestrova.com/" + std::string(40, 'x')),
                  std::optional<bool>(false));
        EXPECT_EQ(splits->test("https://play.kestrova.com/xxxx!"), std::optional<bool>(true));
    }
    // The double wildcard ahead of a long literal matches a long host at once; a host that does not end in
    // the literal is no match.
    auto const double_wildcard = url::url_pattern::create("https://**.kestrova.games/*");
    EXPECT_TRUE(double_wildcard.has_value());
    if (double_wildcard) {
        std::string const host = std::string(200, 'a') + ".kestrova.games";
        EXPECT_EQ(double_wildcard->test("https://" + host + "/"), std::optional<bool>(true));
        EXPECT_EQ(double_wildcard->test("https://" + host + ".evil.example/"), std::optional<bool>(false));
    }
}

// Wildcards, named groups and their modifiers never give up on a long input: they are matched without
// backtracking, in time linear in the input, with the groups ECMAScript gives (the values are Node's). Only a
// regexp group that the pattern's author writes is matched by backtracking within a step budget, and fails
// closed past it.
TEST(url_pattern, deep_paths) {
    // count times '/' and the segment; and count times "x" separated by separator.
    auto segments = [](std::size_t count, std::string_view segment) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            out += '/';
            out += segment;
        }
        return out;
    };
    auto run = [](std::size_t count, std::string_view separator) {
        std::string out = "x";
        for (std::size_t i = 1; i < count; ++i) {
            out += separator;
            out += 'x';
        }
        return out;
    };
    using group = std::pair<std::string, std::optional<std::string>>;
    struct case_t {
        std::string name;
        char const* pattern;
        std::string path;
        bool matches;
        std::vector<group> groups; // The pathname's groups of a match.
    };
    char const* const lobby = "https://play.kestrova.com/**/lobby/*";
    char const* const parts = "https://play.kestrova.com/:part+/end";
    char const* const lazy = "https://play.kestrova.com/:a-:b-:c-:d!";
    char const* const author = "https://play.kestrova.com/:run((?:x+x+)+y|x*)";
    case_t const cases[] = {
        // "**" before a fixed segment: the optional "(?:/((?:.*)(?:/(?:.*))*))?" takes nothing here, which a
        // backtracking matcher only learns after trying every way to split the path.
        {"12 segments after the lobby",
         lobby,
         "/lobby" + segments(12, "x") + "/",
         true,
         {{"0", std::nullopt}, {"1", run(12, "/") + "/"}}},
        {"100 segments after the lobby",
         lobby,
         "/lobby" + segments(100, "x") + "/",
         true,
         {{"0", std::nullopt}, {"1", run(100, "/") + "/"}}},
        {"10,000 segments after the lobby",
         lobby,
         "/lobby" + segments(10000, "x") + "/",
         true,
         {{"0", std::nullopt}, {"1", run(10000, "/") + "/"}}},
        // Past two million (instruction, position) pairs the matcher's threads take over from its
        // depth-first search, which would need too much memory.
        {"100,000 segments after the lobby",
         lobby,
         "/lobby" + segments(100000, "x") + "/",
         true,
         {{"0", std::nullopt}, {"1", run(100000, "/") + "/"}}},
        // The wildcard takes up to the last "/lobby/".
        {"10,000 segments before the lobby",
         lobby,
         segments(10000, "x") + "/lobby/end",
         true,
         {{"0", run(10000, "/")}, {"1", "end"}}},
        {"two lobbies", lobby, "/a/lobby/b/lobby/end", true, {{"0", "a/lobby/b"}, {"1", "end"}}},
        {"no segment after the lobby", lobby, segments(10000, "x") + "/lobby", false, {}},
        {"a look-alike lobby", lobby, segments(10000, "x") + "/lobbyx/", false, {}},
        {"no lobby", lobby, segments(10000, "x") + "/", false, {}},
        {"10,000 named segments", parts, segments(10000, "x") + "/end", true, {{"part", run(10000, "/")}}},
        // Each repetition of the named group needs a segment of at least one character.
        {"an empty segment", parts, segments(5000, "x") + "/" + segments(5000, "x") + "/end", false, {}},
        {"no end", parts, segments(10000, "x"), false, {}},
        // Lazy groups take one character each and leave the rest to the last.
        {"lazy groups on a long segment",
         lazy,
         "/" + run(3001, "-") + "!",
         true,
         {{"a", "x"}, {"b", "x"}, {"c", "x"}, {"d", run(2998, "-")}}},
        {"lazy groups, no '!'", lazy, "/" + run(3001, "-"), false, {}},
        // A regexp group is the author's own expression: matched by backtracking within the step budget. On
        // forty 'x' the first alternative splits the run in exponentially many ways before the second would
        // match; the budget runs out first and the answer is "no match", the closed side of an allow-list.
        {"regexp group within the budget",
         author,
         "/" + std::string(10, 'x'),
         true,
         {{"run", std::string(10, 'x')}}},
        {"regexp group past the budget", author, "/" + std::string(40, 'x'), false, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const pattern = url::url_pattern::create(c.pattern);
        EXPECT_TRUE(pattern.has_value()) << (pattern ? "" : pattern.error().message);
        if (!pattern) {
            continue;
        }
        auto const u = url::parse(std::string("https://play.kestrova.com") + c.path);
        EXPECT_TRUE(u.has_value());
        if (!u) {
            continue;
        }
        auto const result = pattern->exec(*u);
        EXPECT_EQ(result.has_value(), c.matches);
        EXPECT_EQ(pattern->test(*u), c.matches);
        if (result) {
            EXPECT_EQ(result->pathname.groups, c.groups);
        }
    }
}
