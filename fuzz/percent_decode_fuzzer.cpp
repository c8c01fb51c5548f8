// libFuzzer target for percent-decoding and UTF-8 decoding with replacement. Properties: no crash and no
// undefined behaviour (the sanitizers check those); each valid "%XX" becomes one byte and every other byte
// stays, so the output is shorter by two bytes per escape; escaping every byte of the output and decoding
// gives it back; and the UTF-8 decoder's output is well-formed, so it passes through the decoder unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <url/percent_encoding.hpp>

namespace {

[[noreturn]] void fail(char const* what) {
    __builtin_fprintf(stderr, "percent_decode_fuzzer: property violated: %s\n", what);
    std::abort();
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const decoded = url::percent_decode(input);

    std::size_t escapes = 0;
    for (std::size_t i = 0; i + 2 < input.size(); ++i) {
        if (input[i] == '%' && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
            ++escapes;
            i += 2;
        }
    }
    if (decoded.size() != input.size() - 2 * escapes)
        fail("the output is not two bytes shorter per escape");
    if (escapes == 0 && decoded != input)
        fail("text without escapes changed");
    std::string escaped;
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (char c : decoded) {
        auto const byte = static_cast<unsigned char>(c);
        escaped += '%';
        escaped += hex[byte >> 4];
        escaped += hex[byte & 0xF];
    }
    if (url::percent_decode(escaped) != decoded)
        fail("escaping every byte and decoding does not give the bytes back");
    auto const text = url::utf8_decode_without_bom(decoded);
    if (url::utf8_decode_without_bom(text) != text)
        fail("the UTF-8 decoder's output is not well-formed");
    return 0;
}
