// Runs the Web Platform Tests URL data against the library and prints, per file, how many cases passed.

#include <array>
#include <cctype>
#include <expected>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <url/form_urlencoded.hpp>
#include <url/url.hpp>
#include <url/url_pattern.hpp>
#include <vector>

namespace {

using json = nlohmann::json;

// The data holds a few lone UTF-16 surrogates (as JSON escapes), which a UTF-8 parser can never receive; a
// browser turns each into U+FFFD before parsing, so the loader does the same.
std::string replace_lone_surrogates(std::string text) {
    auto surrogate_at = [&text](std::size_t i) -> unsigned {
        // Fewer than six characters left, or no backslash-u at i, means no escape can start here;
        // this also keeps every read below inside the string.
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') {
            return 0;
        }
        unsigned value = 0;
        // Exactly four hex digits are read; any other character rejects the whole escape rather
        // than reading a shorter one.
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            char const c = text[k];
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                return 0;
            }
            // Builds the value one hex digit at a time, for example "D83D" gives 13, then
            // 13*16+8=216, then 216*16+3=3459, then 3459*16+13=55357, which is 0xD83D.
            value = value * 16 +
                    static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                              ? c - '0'
                                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        return value >= 0xD800 && value <= 0xDFFF ? value : 0;
    };
    // Scans the raw JSON text, before parsing, so positions refer to escape characters and not to
    // decoded code points.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escaped backslash is consumed as a pair, so in text such as a backslash pair followed
        // by "uD800", the second backslash is never taken as the start of an escape.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            ++i;
            continue;
        }
        // Ordinary characters and non-surrogate escapes give 0 and are skipped one character at a
        // time.
        unsigned const unit = surrogate_at(i);
        if (unit == 0) {
            continue;
        }
        // Looks at the escape immediately after this one; a high surrogate is only valid when a
        // low one follows it directly.
        unsigned const next = surrogate_at(i + 6);
        // A high unit below DC00 followed by a low unit is a proper pair and is kept; adding 11
        // plus the loop's own increment steps over both six-character escapes.
        if (unit < 0xDC00 && next >= 0xDC00) {
            i += 11;
            continue;
        }
        // A lone high unit, a lone low unit, or a high unit followed by anything but a low unit is
        // replaced; the replacement is also six characters, so the string length and later
        // positions stay the same.
        text.replace(i, 6, "\\uFFFD");
        // Together with the loop increment, this moves past the six characters just written.
        i += 5;
    }
    return text;
}

// Reads a data file from the directory given by the KESTROVA_WPT_DIR macro, cleans lone
// surrogates, and parses it; json::parse throws on malformed text, which fails the calling test.
json load(std::string const& name) {
    std::ifstream in(std::string(KESTROVA_WPT_DIR) + "/" + name);
    // A missing file is a non-fatal test failure; the empty array returned below lets the caller's
    // loop run zero times, leaving a tally of 0 passed.
    EXPECT_TRUE(in.good()) << "cannot open " << name << " in " << KESTROVA_WPT_DIR;
    if (!in.good()) {
        return json::array();
    }
    std::ostringstream text;
    text << in.rdbuf();
    return json::parse(replace_lone_surrogates(text.str()));
}

// Counts cases and keeps the first few failures readable in the log.
struct tally {
    // Prefixed to every failure message and to the summary line.
    std::string file;
    int passed = 0;
    int failed = 0;
    // Raised directly by callers for listed exceptions; those cases go through neither passed nor
    // failed.
    int excepted = 0;

    // Only failures reach the gtest log, so a passing case costs no output.
    void record(bool ok, std::string const& what) {
        if (ok) {
            ++passed;
            return;
        }
        ++failed;
        ADD_FAILURE() << file << ": " << what;
    }

    // The summary prints when the tally leaves scope, so it must be declared before the case loop
    // and outlive it.
    ~tally() {
        std::cout << file << ": " << passed << " passed, " << failed << " failed";
        if (excepted != 0) {
            std::cout << ", " << excepted << " listed exceptions";
        }
        std::cout << '\n';
    }
};

// Gives "" when the URL has no port, matching the data's empty "port" value for default or absent
// ports.
std::string port_string(url::url const& u) {
    return u.port() ? std::to_string(*u.port()) : std::string();
}

// The "host" getter includes the port after a colon, for example "example.com:8080", while
// "hostname" below is the host alone.
std::string host_with_port(url::url const& u) {
    std::string out(u.host());
    if (u.port()) {
        out += ':' + std::to_string(*u.port());
    }
    return out;
}

// Appended rather than "?" + ...: GCC 12 at -O3 reports a false -Wrestrict in the inlined insert.
std::string search_string(url::url const& u) {
    // An absent query and an empty query both give "", matching the URL Standard's search getter,
    // which never returns a lone "?".
    auto q = u.query();
    return q && !q->empty() ? std::string(1, '?').append(*q) : std::string();
}

std::string hash_string(url::url const& u) {
    // Same rule for the fragment: "" unless there is a non-empty fragment, which gets a leading
    // "#".
    auto f = u.fragment();
    return f && !f->empty() ? std::string(1, '#').append(*f) : std::string();
}

// Compares every getter the case gives; returns the first mismatch, or an empty string.
std::string compare_getters(url::url const& u, json const& c) {
    // All eleven values are computed up front even if the case lists only some of them; order sets
    // which mismatch is reported first.
    std::pair<char const*, std::string> const getters[] = {
        {"href", std::string(u.href())},
        {"protocol", std::string(u.scheme()) + ":"},
        {"username", std::string(u.username())},
        {"password", std::string(u.password())},
        {"host", host_with_port(u)},
        {"hostname", std::string(u.host())},
        {"port", port_string(u)},
        {"pathname", std::string(u.pathname())},
        {"search", search_string(u)},
        {"hash", hash_string(u)},
        {"origin", u.origin()},
    };
    // Stops at the first mismatch, so one report names at most one getter.
    for (auto const& [name, actual] : getters) {
        // Keys the case leaves out are not checked; get<std::string> throws if the data holds a
        // non-string there.
        if (c.contains(name) && c[name].get<std::string>() != actual) {
            return std::string(name) + ": expected \"" + c[name].get<std::string>() + "\", got \"" + actual +
                   "\"";
        }
    }
    return {};
}

} // namespace

namespace {

// Runs a file in the urltestdata format: parse input against base, then compare failure or every getter.
void run_url_file(std::string const& file) {
    // One tally per file, so the summary line covers the whole file.
    tally t{file};
    for (auto const& c : load(file)) {
        // Entries that are not objects, such as plain strings, are skipped and counted neither
        // way.
        if (!c.is_object()) {
            continue;
        }
        auto const input = c["input"].get<std::string>();
        std::optional<url::url> base;
        // A null base means the input is parsed on its own.
        if (!c["base"].is_null()) {
            base = url::parse(c["base"].get<std::string>());
            // A base that does not parse is recorded as a failure of the case instead of parsing
            // the input without a base, which could wrongly pass.
            if (!base) {
                t.record(false, "base does not parse: " + c["base"].get<std::string>());
                continue;
            }
        }
        // The base is passed by pointer, and nullptr stands for "no base".
        auto const result = url::parse(input, base ? &*base : nullptr);
        // A missing "failure" key counts as false, so the case expects a successful parse.
        if (c.value("failure", false)) {
            // Passes only when parsing failed; the message shows the href that was produced
            // instead.
            t.record(!result,
                     "\"" + input + "\" should fail, got " + (result ? std::string(result->href()) : ""));
            continue;
        }
        if (!result) {
            t.record(false, "\"" + input + "\" failed to parse");
            continue;
        }
        // With a successful parse, every getter the case names must match; an empty mismatch
        // string means the case passed.
        auto const mismatch = compare_getters(*result, c);
        t.record(mismatch.empty(), "\"" + input + "\" " + mismatch);
    }
}

} // namespace

// Runs the main URL parsing data through the shared file runner.
TEST(wpt, urltestdata) {
    run_url_file("urltestdata.json");
}

// Its input holds lone surrogates; the loader turns them into U+FFFD, which is what the expected href shows.
TEST(wpt, urltestdata_javascript_only) {
    // Same file format and runner as urltestdata, with different data.
    run_url_file("urltestdata-javascript-only.json");
}

TEST(wpt, percent_encoding) {
    // Each case puts its input into both the query and the fragment of a fixed URL and expects
    // both to come out as the UTF-8 output.
    tally t{"percent-encoding.json"};
    for (auto const& c : load("percent-encoding.json")) {
        if (!c.is_object()) {
            continue;
        }
        auto const input = c["input"].get<std::string>();
        // Only the "utf-8" entry of the output is read; expectations for other encodings in the
        // data are not checked.
        auto const expected = c["output"]["utf-8"].get<std::string>();
        auto const result = url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        // Comparing the optional query and fragment to a string is false when either is absent, so
        // a URL without them fails the case.
        bool const ok = result && result->query() == expected && result->fragment() == expected;
        t.record(ok, "\"" + input + "\" expected " + expected + ", got " +
                         (result ? std::string(result->href()) : "failure"));
    }
}

TEST(wpt, urlencoded_parser) {
    // Checks form-urlencoded parsing: the input must split into the same name/value pairs, in the
    // same order, as the data's output array.
    tally t{"urlencoded-parser-data.json"};
    for (auto const& c : load("urlencoded-parser-data.json")) {
        if (!c.is_object()) {
            continue;
        }
        auto const input = c["input"].get<std::string>();
        auto const pairs = url::parse_form_urlencoded(input);
        // Sizes are compared first so the loop below never indexes past the end of either list.
        bool ok = pairs.size() == c["output"].size();
        // The loop stops at the first differing pair because ok is part of its condition.
        for (std::size_t i = 0; ok && i < pairs.size(); ++i) {
            ok = pairs[i].name == c["output"][i][0].get<std::string>() &&
                 pairs[i].value == c["output"][i][1].get<std::string>();
        }
        t.record(ok, "\"" + input + "\" pairs differ");
    }
}

namespace {

// An input whose expected result needs Unicode data newer than ICU 72 (Unicode 15), with the code point whose
// IDNA status differs between the two.
struct unicode_exception {
    // Matched byte for byte against the data's input after the loader has parsed it, so the UTF-8
    // here must equal the decoded JSON string.
    char const* input;
    char const* reason;
};

// Runs a toascii.json or IdnaTestV2.json file: "https://" + input + "/x" must parse to output, or fail when
// output is null. Inputs in `exceptions` must fail the check; the test fails once one of them passes, so
// the list stays true.
void run_idna_file(std::string const& file, std::vector<unicode_exception> const& listed) {
    // Exceptions are counted in their own field, not as passed or failed, so the summary shows
    // them apart.
    tally t{file};
    // A set, so duplicate entries in a list collapse into one.
    std::set<std::string> exceptions;
    for (auto const& e : listed) {
        exceptions.insert(e.input);
    }
    // Records which listed inputs actually occurred, for the check after the loop.
    std::set<std::string> seen;
    for (auto const& c : load(file)) {
        if (!c.is_object()) {
            continue;
        }
        auto const input = c["input"].get<std::string>();
        if (input.empty()) {
            // The empty input is skipped, as the data's own harness does: "https:///x" is a different test.
            continue;
        }
        auto const result = url::parse("https://" + input + "/x");
        bool ok = false;
        std::string got = result ? std::string(result->href()) : "failure";
        // A null output means the host must be rejected, so only a failed parse passes.
        if (c["output"].is_null()) {
            ok = !result;
        } else {
            auto const output = c["output"].get<std::string>();
            // Both the host and the whole href are checked, so a host that serializes with extra
            // characters is caught.
            ok = result && result->host() == output && result->href() == "https://" + output + "/x";
        }
        // A listed input is checked the other way round: it must still fail, or the list is out of
        // date.
        if (exceptions.contains(input)) {
            seen.insert(input);
            ++t.excepted;
            EXPECT_FALSE(ok) << file << ": listed exception now passes, remove it from the list: " << input;
            continue;
        }
        t.record(ok, "\"" + input + "\" got " + got);
    }
    // Each listed input must appear in the data; an entry that matches no case fails here.
    for (auto const& e : exceptions) {
        EXPECT_TRUE(seen.contains(e)) << file << ": listed exception is not in the data: " << e;
    }
}

// Cases of toascii.json whose expectation needs newer Unicode data than ICU 72 has.
std::vector<unicode_exception> const toascii_exceptions = {
    {"look\u180Eout.net",
     "U+180E MONGOLIAN VOWEL SEPARATOR: ignored in newer Unicode, disallowed in Unicode 15"},
    {"look\u206Bout.net",
     "U+206B ACTIVATE SYMMETRIC SWAPPING: ignored in newer Unicode, disallowed in Unicode 15"},
    {"\u04C0.com", "U+04C0 CYRILLIC LETTER PALOCHKA: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0002F868.com",
     "U+2F868 CJK COMPATIBILITY IDEOGRAPH: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u2183.com",
     "U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u1E9E.com",
     "U+1E9E LATIN CAPITAL LETTER SHARP S: maps to U+00DF in newer Unicode, to \"ss\" in Unicode 15"},
    {"\u1E9E.foo.com",
     "U+1E9E LATIN CAPITAL LETTER SHARP S: maps to U+00DF in newer Unicode, to \"ss\" in Unicode 15"},
};

// Cases of IdnaTestV2.json whose expectation needs newer Unicode data than ICU 72 has.
std::vector<unicode_exception> const idna_test_v2_exceptions = {
    {"FA\u1E9E.de",
     "U+1E9E LATIN CAPITAL LETTER SHARP S: maps to U+00DF in newer Unicode, to \"ss\" in Unicode 15"},
    {"FA\u1E9E.DE",
     "U+1E9E LATIN CAPITAL LETTER SHARP S: maps to U+00DF in newer Unicode, to \"ss\" in Unicode 15"},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF",
     "U+2F868 CJK COMPATIBILITY IDEOGRAPH: mapped in newer Unicode, disallowed in Unicode 15"},
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0",
     "U+10A0 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0",
     "U+10A0 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE",
     "U+10AE GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001E925\U000E016E.\u1844\u10AE",
     "U+10AE GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001E903\U000E016E.\u1844\u10AE",
     "U+10AE GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001E903.\u1844\u10AE",
     "U+10AE GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE",
     "U+10AE GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001E925.\u1844\u10AE",
     "U+10AE GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8",
     "U+10AC GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8",
     "U+10AC GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"SS\u3002\U000102F3\u10AC\u0FB8",
     "U+10AC GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"Ss\u3002\U000102F3\u10AC\u0FB8",
     "U+10AC GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"SS.\U000102F3\u10AC\u0FB8",
     "U+10AC GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"Ss.\U000102F3\u10AC\u0FB8",
     "U+10AC GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"SS\uFF61\U000102F3\u10AC\u0FB8",
     "U+10AC GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8",
     "U+10AC GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A",
     "U+10BA GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A",
     "U+10BA GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10BA\U000102F8.5\uD7F6\u103A",
     "U+10BA GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-",
     "U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-",
     "U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u2132\u17D2.=\u0338", "U+2132 TURNED CAPITAL F: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u2132\u17D2.\u2260", "U+2132 TURNED CAPITAL F: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235",
     "U+04C0 CYRILLIC LETTER PALOCHKA: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC",
     "U+04C0 CYRILLIC LETTER PALOCHKA: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235",
     "U+04C0 CYRILLIC LETTER PALOCHKA: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC",
     "U+04C0 CYRILLIC LETTER PALOCHKA: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u3002\u3002\u10A3\u226F",
     "U+10A3 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u3002\u3002\u10A3>\u0338",
     "U+10A3 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u06B9\uFF0E\u1873\u115F",
     "U+115F HANGUL CHOSEONG FILLER: ignored in newer Unicode, disallowed in Unicode 15"},
    {"\u06B9.\u1873\u115F",
     "U+115F HANGUL CHOSEONG FILLER: ignored in newer Unicode, disallowed in Unicode 15"},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6",
     "U+10C1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16",
     "U+10C1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10BA.\u03A3", "U+10BA GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10BA.\u03C2", "U+10BA GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10BA.\u03C3", "U+10BA GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10A1\u755D.<\u0338",
     "U+10A1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10A1\u755D.\u226E",
     "U+10A1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001F57C\uFF0E\uFFA0",
     "U+FFA0 HALFWIDTH HANGUL FILLER: ignored in newer Unicode, disallowed in Unicode 15"},
    {"\U0001F57C.\u1160",
     "U+1160 HANGUL JUNGSEONG FILLER: ignored in newer Unicode, disallowed in Unicode 15"},
    {"\u03C2\u10C5\u3002\u075A",
     "U+10C5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u03A3\u10C5\u3002\u075A",
     "U+10C5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u03A3\u10C5.\u075A",
     "U+10C5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U00010A57.\u10A9\u10B5",
     "U+10A9 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U00010A57.\u10A9\u2D15",
     "U+10A9 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0003293120.\u97F3.\uA8661.", "U+32931: unassigned in Unicode 15 (CJK Extension J)"},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5\u3002\u06F0\u226ESS\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5\u3002\u06F0\u226ESs\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5.\u06F0<\u0338SS\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5.\u06F0\u226ESS\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5.\u06F0\u226ESs\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10B5.\u06F0<\u0338Ss\u0745",
     "U+10B5 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U00032B9A9\uA369\u17D3.ss", "U+32B9A: unassigned in Unicode 15 (CJK Extension J)"},
    {"\U00032B9A9\uA369\u17D3.SS", "U+32B9A: unassigned in Unicode 15 (CJK Extension J)"},
    {"\u10B6\u0366.", "U+10B6 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u08BB.\u10A3\U0001E012",
     "U+10A3 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u650C\uABED.\u1896-\u10B8",
     "U+10B8 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001F0B4\u10AB.\u226E",
     "U+10AB GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001F0B4\u10AB.<\u0338",
     "U+10AB GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\U0001D175\u30029\U0001E008\u4B3A1.",
     "U+1D175 MUSICAL SYMBOL BEGIN BEAM: ignored in newer Unicode, disallowed in Unicode 15"},
    {"\u17B4.\uCB87-", "U+17B4 KHMER VOWEL INHERENT AQ: ignored in newer Unicode, disallowed in Unicode 15"},
    {"\u17B4.\u110D\u1170\u11AE-",
     "U+17B4 KHMER VOWEL INHERENT AQ: ignored in newer Unicode, disallowed in Unicode 15"},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03",
     "U+10C1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03",
     "U+10C1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03",
     "U+10C1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10C1\u10B16\u0318.SS\u1B03",
     "U+10C1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
    {"\u10C1\u2D116\u0318.Ss\u1B03",
     "U+10C1 GEORGIAN CAPITAL LETTER: mapped in newer Unicode, disallowed in Unicode 15"},
};

} // namespace

// Host-to-ASCII data, checked with the Unicode exceptions listed for it.
TEST(wpt, toascii) {
    run_idna_file("toascii.json", toascii_exceptions);
}

// Unicode IDNA test data in the same input/output shape as toascii.json.
TEST(wpt, idna_test_v2) {
    run_idna_file("IdnaTestV2.json", idna_test_v2_exceptions);
}

namespace {

// The component names in the data's order, with the getters they compare against.
constexpr std::array<char const*, 8> component_names = {"protocol", "username", "password", "hostname",
                                                        "port",     "pathname", "search",   "hash"};

// The index follows component_names, so 0 is protocol and 7 is hash; any index above 6 falls to
// hash.
std::string_view pattern_component(url::url_pattern const& p, std::size_t i) {
    switch (i) {
    case 0:
        return p.protocol();
    case 1:
        return p.username();
    case 2:
        return p.password();
    case 3:
        return p.hostname();
    case 4:
        return p.port();
    case 5:
        return p.pathname();
    case 6:
        return p.search();
    default:
        return p.hash();
    }
}

// Same index order as component_names; i must be below 8 because the array is indexed without a
// check.
url::url_pattern_component_result const& result_component(url::url_pattern_result const& r, std::size_t i) {
    std::array<url::url_pattern_component_result const*, 8> const all = {
        &r.protocol, &r.username, &r.password, &r.hostname, &r.port, &r.pathname, &r.search, &r.hash};
    return *all[i];
}

// A key that is absent leaves its optional empty, while a present empty string sets it to "",
// which the pattern API treats differently.
url::url_pattern_init init_from_json(json const& j) {
    url::url_pattern_init init;
    std::array<std::pair<char const*, std::optional<std::string>*>, 9> const fields = {{
        {"protocol", &init.protocol},
        {"username", &init.username},
        {"password", &init.password},
        {"hostname", &init.hostname},
        {"port", &init.port},
        {"pathname", &init.pathname},
        {"search", &init.search},
        {"hash", &init.hash},
        {"baseURL", &init.base_url},
    }};
    // get<std::string> throws on a non-string value, for example if ignoreCase were ever listed
    // here; options are read separately.
    for (auto const& [name, field] : fields) {
        if (j.contains(name)) {
            *field = j[name].get<std::string>();
        }
    }
    return init;
}

// Mirrors JavaScript truthiness for strings: only a present, non-empty string counts.
bool json_has_truthy_string(json const& j, char const* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() && !j[key].get<std::string>().empty();
}

// The expected pattern string of a component the case does not list, as the data's own harness derives it.
std::string expected_component(json const& c, std::size_t i) {
    // Tried in order: a component listed as exactly empty gives ""; then a non-empty expected_obj
    // value; then a non-empty value from the init; then "*" when an earlier component was given;
    // then the component from a base URL; otherwise "*".
    std::string const name = component_names[i];
    json const& args = c["pattern"];
    // Components listed here are expected as "" no matter what the other rules would derive.
    if (c.contains("exactly_empty_components")) {
        for (auto const& e : c["exactly_empty_components"]) {
            if (e.get<std::string>() == name) {
                return "";
            }
        }
    }
    // An empty string in expected_obj falls through to the rules below, just as if the key were
    // absent.
    if (c["expected_obj"].contains(name) && !c["expected_obj"][name].get<std::string>().empty()) {
        return c["expected_obj"][name].get<std::string>();
    }
    // Only an init object qualifies; when args[0] is a pattern string, json_has_truthy_string
    // rejects it and this step is skipped.
    if (!args.empty() && json_has_truthy_string(args[0], name.c_str())) {
        return args[0][name].get<std::string>();
    }
    // Each component maps to the components before it; username and password have none, so this
    // step never makes them "*". Built once because it is static.
    static std::map<std::string, std::vector<std::string>> const earlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    // For example, a pattern of {"pathname": "/foo"} makes "search" and "hash" "*", since pathname
    // comes earlier for both of them.
    if (!args.empty() && args[0].is_object()) {
        // Presence counts here, not truthiness: an empty earlier component still makes this one a wildcard.
        for (auto const& e : earlier.at(name)) {
            if (args[0].contains(e)) {
                return "*";
            }
        }
    }
    std::optional<url::url> base;
    // A baseURL inside the init takes priority over a second string argument.
    if (!args.empty() && json_has_truthy_string(args[0], "baseURL")) {
        base = url::parse(args[0]["baseURL"].get<std::string>());
    } else if (args.size() > 1 && args[1].is_string()) {
        base = url::parse(args[1].get<std::string>());
    }
    // Username and password never come from the base URL and fall to "*"; the remaining indexes 0
    // and 3 to 7 each pick one part of the base.
    if (base && name != "username" && name != "password") {
        switch (i) {
        case 0:
            return std::string(base->scheme());
        case 3:
            return std::string(base->host());
        case 4:
            return base->port() ? std::to_string(*base->port()) : "";
        case 5:
            return std::string(base->pathname());
        case 6:
            return std::string(base->query().value_or(""));
        default:
            return std::string(base->fragment().value_or(""));
        }
    }
    return "*";
}

// Runs one case; returns an empty string when it passes, or what differs.
std::string run_pattern_case(json const& c, bool& constructed) {
    json const& args = c["pattern"];
    // expected_obj equals "error" only when it is that string; an object value simply compares
    // unequal.
    bool const expect_error = c.contains("expected_obj") && c["expected_obj"] == "error";
    // Reset first, so every early return below leaves it false unless a pattern was actually
    // built.
    constructed = false;
    // Argument shapes that the ECMAScript bindings reject (an init with a separate base URL, options before
    // the base URL) have no overload in this API at all; the compiler refuses them.
    bool const inexpressible = (args.size() > 1 && args[0].is_object() && args[1].is_string()) ||
                               (args.size() > 2 && args[1].is_object());
    if (inexpressible) {
        return expect_error ? "" : "pattern call shape has no overload";
    }
    url::url_pattern_options options;
    // Any object argument can carry ignoreCase, including the init itself; if several do, the last
    // one wins.
    for (auto const& a : args) {
        if (a.is_object() && a.contains("ignoreCase")) {
            options.ignore_case = a["ignoreCase"].get<bool>();
        }
    }
    // std::expected needs an initial value; every branch below overwrites this placeholder.
    std::expected<url::url_pattern, url::pattern_error> pattern =
        std::unexpected(url::pattern_error{"no arguments"});
    if (args.empty()) {
        pattern = url::url_pattern::create(url::url_pattern_init{}, options);
    } else if (args[0].is_string()) {
        std::optional<std::string> base;
        if (args.size() > 1 && args[1].is_string()) {
            base = args[1].get<std::string>();
        }
        pattern = url::url_pattern::create(args[0].get<std::string>(), base, options);
    } else {
        pattern = url::url_pattern::create(init_from_json(args[0]), options);
    }
    // Reported to the caller even when the case fails later, so listed exceptions can be checked
    // against construction alone.
    constructed = pattern.has_value();
    // An expected error is met by any construction failure; the error message is not compared.
    if (expect_error) {
        return pattern ? "constructor should fail" : "";
    }
    if (!pattern) {
        return "constructor failed: " + pattern.error().message;
    }
    // Every component is checked, with missing ones filled in by expected_component; the first
    // mismatch ends the case.
    if (c.contains("expected_obj")) {
        for (std::size_t i = 0; i < component_names.size(); ++i) {
            auto const expected = expected_component(c, i);
            if (pattern_component(*pattern, i) != expected) {
                return std::string(component_names[i]) + " is \"" +
                       std::string(pattern_component(*pattern, i)) + "\", expected \"" + expected + "\"";
            }
        }
    }
    // Cases without inputs only test construction and component strings.
    if (!c.contains("inputs")) {
        return "";
    }
    json const& inputs = c["inputs"];
    json const& expected_match = c["expected_match"];
    std::optional<url::url_pattern_result> result;
    bool matched = false;
    // An empty inputs array is taken as a call with an empty init.
    if (inputs.empty() || inputs[0].is_object()) {
        if (inputs.size() > 1) {
            // An init with a separate base URL has no overload either; the bindings throw for it.
            return expected_match == "error" ? "" : "input call shape has no overload";
        }
        // No arguments means an empty init, which the bindings pass by default.
        auto const init = inputs.empty() ? url::url_pattern_init{} : init_from_json(inputs[0]);
        // test() and exec() are both run so their agreement can be checked below.
        matched = pattern->test(init);
        result = pattern->exec(init);
    } else {
        std::optional<std::string> base;
        // A second string input is the base URL for the first.
        if (inputs.size() > 1) {
            base = inputs[1].get<std::string>();
        }
        auto const input = inputs[0].get<std::string>();
        // A test() call that cannot complete counts as no match.
        matched = pattern->test(input, base).value_or(false);
        std::optional<url::url> base_url;
        // exec() gets an already parsed URL, so a base that fails to parse, or an input that fails
        // to parse, leaves result empty.
        if (base) {
            base_url = url::parse(*base);
        }
        if (!base || base_url) {
            if (auto const u = url::parse(input, base_url ? &*base_url : nullptr)) {
                result = pattern->exec(*u);
            }
        }
    }
    // Reaching here means both calls completed, so a case that expects an error cannot pass at
    // this point.
    if (expected_match == "error") {
        return "test() should fail";
    }
    // An object expectation means a match; anything else, such as null, means no match.
    if (matched != expected_match.is_object()) {
        return std::string("test() is ") + (matched ? "true" : "false");
    }
    // When matched is true this also guarantees that result holds a value for the loop below.
    if (result.has_value() != matched) {
        return "exec() and test() disagree";
    }
    if (!expected_match.is_object()) {
        return "";
    }
    for (std::size_t i = 0; i < component_names.size(); ++i) {
        std::string const name = component_names[i];
        json expected_component_match;
        if (expected_match.contains(name)) {
            expected_component_match = expected_match[name];
        } else {
            // A component the expectation leaves out is expected to match "" through a wildcard,
            // giving group "0" as "", for example {"input": "", "groups": {"0": ""}}.
            expected_component_match = {{"input", ""}, {"groups", json::object()}};
            bool exactly_empty = false;
            if (c.contains("exactly_empty_components")) {
                for (auto const& e : c["exactly_empty_components"]) {
                    exactly_empty = exactly_empty || e.get<std::string>() == name;
                }
            }
            // An exactly empty component has no wildcard and so no group "0".
            if (!exactly_empty) {
                expected_component_match["groups"]["0"] = "";
            }
        }
        auto const& actual = result_component(*result, i);
        if (actual.input != expected_component_match["input"].get<std::string>()) {
            return name + " input is \"" + actual.input + "\"";
        }
        // Groups are rebuilt as JSON so an unmatched optional group compares as null, the way the
        // data writes it; nlohmann objects are key-sorted, so order plays no part.
        json groups = json::object();
        for (auto const& [group, value] : actual.groups) {
            groups[group] = value ? json(*value) : json(nullptr);
        }
        if (groups != expected_component_match["groups"]) {
            return name + " groups are " + groups.dump() + ", expected " +
                   expected_component_match["groups"].dump();
        }
    }
    return "";
}

// Cases the library rejects at construction by design: their regular-expression groups use ECMAScript
// features outside the subset it matches exactly. Keyed by index in the data and the pattern, with the
// reason.
struct pattern_exception {
    // Position of the case in the data array.
    std::size_t index;
    // Compared with the compact JSON dump of the case's pattern, so it must match that text
    // exactly.
    char const* pattern;
    char const* reason;
};

// Stays empty while every case either passes or fails on its own; entries added here skip the
// normal check.
std::vector<pattern_exception> const urlpattern_exceptions = {};

} // namespace

TEST(wpt, urlpatterntestdata) {
    tally t{"urlpatterntestdata.json"};
    auto const data = load("urlpatterntestdata.json");
    // Keyed by index so each case needs only one lookup.
    std::map<std::size_t, pattern_exception> exceptions;
    for (auto const& e : urlpattern_exceptions) {
        exceptions.emplace(e.index, e);
    }
    for (std::size_t index = 0; index < data.size(); ++index) {
        auto const& c = data[index];
        bool constructed = false;
        auto const mismatch = run_pattern_case(c, constructed);
        // The key joins the index and the pattern so failures can be found in the data.
        auto const key = std::to_string(index) + " " + c["pattern"].dump();
        if (auto it = exceptions.find(index); it != exceptions.end()) {
            ++t.excepted;
            // If the data is reordered, the index no longer points at the listed pattern and this
            // check fails.
            EXPECT_EQ(c["pattern"].dump(), it->second.pattern) << "listed exception " << index << " moved";
            // Only construction is checked for listed cases; the mismatch text is ignored.
            EXPECT_FALSE(constructed) << "listed exception now constructs, remove it from the list: " << key;
            continue;
        }
        // Cases not listed pass only when run_pattern_case found no difference.
        t.record(mismatch.empty(), key + ": " + mismatch);
    }
}

// Cases dropped from newer Unicode test files; every one still expects failure.
TEST(wpt, idna_test_v2_removed) {
    // No exceptions are listed, so every case in this file is recorded as passed or failed.
    run_idna_file("IdnaTestV2-removed.json", {});
}
