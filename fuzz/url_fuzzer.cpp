// libFuzzer target for the URL parser. Properties: no crash and no undefined behaviour (the sanitizers check
// those), the component views lie inside the serialisation, and parsing the serialisation again gives the
// same serialisation. The input is parsed on its own and, split at its first newline, as base and relative
// input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <url/url.hpp>

namespace {

[[noreturn]] void fail(char const* what) {
    __builtin_fprintf(stderr, "url_fuzzer: property violated: %s\n", what);
    std::abort();
}

bool inside(std::string_view whole, std::string_view part) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check(url::url const& u) {
    auto const href = u.href();
    if (!inside(href, u.scheme()) || !inside(href, u.username()) || !inside(href, u.password()) ||
        !inside(href, u.host()) || !inside(href, u.pathname()) || !inside(href, u.query().value_or("")) ||
        !inside(href, u.fragment().value_or(""))) {
        fail("a component view points outside href");
    }
    if (!href.starts_with(u.scheme()) || href.size() <= u.scheme().size() || href[u.scheme().size()] != ':')
        fail("href does not start with the scheme and ':'");
    (void)u.origin();
    auto const again = url::parse(href);
    if (!again)
        fail("the serialisation does not parse");
    if (again->href() != href)
        fail("parsing the serialisation changes it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    if (auto const u = url::parse(input))
        check(*u);
    auto const newline = input.find('\n');
    if (newline != std::string_view::npos) {
        if (auto const base = url::parse(input.substr(0, newline))) {
            if (auto const u = url::parse(input.substr(newline + 1), &*base))
                check(*u);
        }
    }
    return 0;
}
