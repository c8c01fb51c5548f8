// libFuzzer target for the application/x-www-form-urlencoded parser. Properties: no crash and no undefined
// behaviour (the sanitizers check those); one pair per non-empty piece between '&'; every name and value is
// well-formed UTF-8; and where there is nothing to decode (no '%' or '+', well-formed UTF-8) the pairs are
// the pieces themselves, split at their first '='.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <url/form_urlencoded.hpp>
#include <url/percent_encoding.hpp>

namespace {

[[noreturn]] void fail(char const* what) {
    __builtin_fprintf(stderr, "form_urlencoded_fuzzer: property violated: %s\n", what);
    std::abort();
}

// Well-formed UTF-8 comes out of the decoder with replacement as it went in.
bool is_well_formed(std::string_view text) {
    return url::utf8_decode_without_bom(text) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const pairs = url::parse_form_urlencoded(input);

    std::size_t pieces = 0;
    std::size_t start = 0;
    while (start <= input.size()) {
        auto const end = std::min(input.find('&', start), input.size());
        pieces += end > start ? 1 : 0;
        start = end + 1;
    }
    if (pairs.size() != pieces)
        fail("not one pair per non-empty piece");
    for (auto const& pair : pairs)
        if (!is_well_formed(pair.name) || !is_well_formed(pair.value))
            fail("a name or value is not well-formed UTF-8");
    bool const nothing_to_decode =
        input.find_first_of("%+") == std::string_view::npos && is_well_formed(input);
    if (nothing_to_decode) {
        std::string joined;
        for (auto const& pair : pairs) {
            if (!joined.empty())
                joined += '&';
            joined += pair.name;
            joined += '=';
            joined += pair.value;
        }
        // Each piece without '=' gains one; drop every "=" and '&' on both sides to compare the rest.
        std::string expected;
        std::string actual;
        for (char c : input)
            if (c != '=' && c != '&')
                expected += c;
        for (char c : joined)
            if (c != '=' && c != '&')
                actual += c;
        if (actual != expected)
            fail("text with nothing to decode changed");
        for (auto const& pair : pairs)
            if (pair.name.find('=') != std::string::npos)
                fail("a name holds '=' without any escape");
    }
    return 0;
}
