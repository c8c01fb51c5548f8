// libFuzzer target for URL Pattern. The input, split at its first newline, is a constructor string and a URL
// to match (without a newline the input is both). Properties: no crash, no undefined behaviour and no
// runaway matching (the sanitizers and -timeout check those); test() agrees with exec(); a match reports the
// URL's own components as its inputs; and the URL matches as an init of its components as it does as a URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <url/url.hpp>
#include <url/url_pattern.hpp>

namespace {

[[noreturn]] void fail(char const* what) {
    __builtin_fprintf(stderr, "url_pattern_fuzzer: property violated: %s\n", what);
    std::abort();
}

// The components the way a match reads them from a URL. An init's search and hash lose one leading '?' and
// '#' (as in "?q" and "#f"), so they carry one for a query or fragment that starts with it.
url::url_pattern_init init_of(url::url const& u) {
    url::url_pattern_init init;
    init.protocol = std::string(u.scheme());
    init.username = std::string(u.username());
    init.password = std::string(u.password());
    init.hostname = std::string(u.host());
    init.port = u.port() ? std::to_string(*u.port()) : std::string();
    init.pathname = std::string(u.pathname());
    init.search = "?" + std::string(u.query().value_or(""));
    init.hash = "#" + std::string(u.fragment().value_or(""));
    return init;
}

void check_match(url::url_pattern const& pattern, url::url const& u) {
    auto const matched = pattern.test(u);
    auto const result = pattern.exec(u);
    if (matched != result.has_value())
        fail("test() and exec() disagree on a URL");
    if (pattern.test(u.href()) != std::optional<bool>(matched))
        fail("test() on the serialisation differs from test() on the parsed URL");
    if (result) {
        auto const& r = *result;
        if (r.protocol.input != u.scheme() || r.username.input != u.username() ||
            r.password.input != u.password() || r.hostname.input != u.host() ||
            r.port.input != (u.port() ? std::to_string(*u.port()) : "") || r.pathname.input != u.pathname() ||
            r.search.input != u.query().value_or("") || r.hash.input != u.fragment().value_or("")) {
            fail("a match reports inputs other than the URL's components");
        }
    }
    if (pattern.test(init_of(u)) != matched)
        fail("the URL's components as an init match differently from the URL");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const newline = input.find('\n');
    auto const pattern_text = input.substr(0, newline);
    auto const url_text = newline == std::string_view::npos ? input : input.substr(newline + 1);

    if (auto const init = url::parse_constructor_string(pattern_text))
        (void)url::url_pattern::create(*init);
    auto const pattern = url::url_pattern::create(pattern_text);
    auto const relative = url::url_pattern::create(pattern_text, "https://play.kestrova.com/room/");
    auto const u = url::parse(url_text);
    if (u) {
        for (auto const* p : {&pattern, &relative})
            if (*p)
                check_match(**p, *u);
    }
    return 0;
}
