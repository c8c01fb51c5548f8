// libFuzzer target for the navigation guard and the open-outside readers. The input is parsed as a URL (and,
// split at its first newline, as a base and a relative URL) and judged; it is also read as an action URL's
// query and as a custom-scheme URL's rest. Properties: an action URL or a custom-scheme URL always cancels,
// only a cancel opens, the guard hands the opener exactly what the verdict names, and whatever the system
// would be asked to open is the serialisation of an http, https or mailto URL, with no NUL, that passes the
// filter again unchanged.

#include "fuzz_opener.hpp"
#include "navigation_guard.hpp"
#include "open_outside.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <url/percent_encoding.hpp>
#include <url/url.hpp>

namespace {

[[noreturn]] void fail(char const* what) {
    __builtin_fprintf(stderr, "navigation_fuzzer: property violated: %s\n", what);
    std::abort();
}

void check_launchable(std::string_view address) {
    auto const launched = kestrova::launchable_address(address);
    if (!launched)
        return;
    if (launched->find('\0') != std::string::npos)
        fail("a launchable address holds a NUL");
    auto const again = url::parse(*launched);
    if (!again || again->href() != *launched)
        fail("a launchable address is not a URL's serialisation");
    if (again->scheme() != "http" && again->scheme() != "https" && again->scheme() != "mailto")
        fail("a launchable address is not http, https or mailto");
    if (kestrova::launchable_address(*launched) != launched)
        fail("a launchable address does not pass the filter unchanged");
}

void check_navigation(url::url const& target) {
    auto const verdict = kestrova::judge_navigation(target);
    bool const action = target.pathname().contains("__kestrova_action__/open_external");
    bool const custom = target.href().starts_with("kestrova-open-external:");
    if ((action || custom) && verdict.allow)
        fail("an action or custom-scheme URL is let through");
    if (verdict.open && verdict.allow)
        fail("a navigation that stays opens an address");
    if (!action && !custom && verdict.open && *verdict.open != target.href())
        fail("a web page leaves as other than its serialisation");

    (void)fuzz::take_opened();
    if (kestrova::guard_navigation(target) != verdict.allow)
        fail("the guard answers other than the verdict");
    auto const opened = fuzz::take_opened();
    if (opened.size() != (verdict.open ? 1u : 0u) || (verdict.open && opened[0].handed != *verdict.open))
        fail("the guard hands the opener other than the verdict names");
    for (auto const& o : opened) {
        if (o.launched != kestrova::launchable_address(o.handed))
            fail("the opener would launch other than the filter gives");
        check_launchable(o.handed);
    }
}

bool is_well_formed(std::string_view text) {
    return url::utf8_decode_without_bom(text) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    if (auto const target = url::parse(input))
        check_navigation(*target);
    auto const newline = input.find('\n');
    if (newline != std::string_view::npos)
        if (auto const base = url::parse(input.substr(0, newline)))
            if (auto const target = url::parse(input.substr(newline + 1), &*base))
                check_navigation(*target);

    // The readers on any text, as a query and as the rest after the custom scheme.
    if (auto const address = kestrova::address_from_action_url(input)) {
        if (!is_well_formed(*address))
            fail("an action URL's address is not well-formed UTF-8");
        check_launchable(*address);
    }
    auto const rest = kestrova::address_from_custom_scheme_url(input);
    if (!is_well_formed(rest))
        fail("a custom-scheme URL's address is not well-formed UTF-8");
    check_launchable(rest);
    check_launchable(input);
    return 0;
}
