// The host parser with its IPv4, IPv6 and opaque-host parsers, and domain to ASCII.

#include "ascii.hpp"
#include "percent_encode_sets.hpp"
#include "unicode.hpp"
#include "url_writer.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <url/percent_encoding.hpp>

namespace url::detail {

namespace {

// U+0000, tab, LF, CR, space, '#', '/', ':', '<', '>', '?', '@', '[', '\', ']', '^' and '|'.
constexpr bool is_forbidden_host_code_point(char c) noexcept {
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// The forbidden host code points plus C0 controls, '%' and U+007F DELETE.
constexpr bool is_forbidden_domain_code_point(char c) noexcept {
    auto const byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

struct ipv4_number {
    std::uint64_t value = 0;
};

// The IPv4 number parser; nullopt is failure. Values above 2^32 are clamped, since they fail the caller's
// range checks anyway.
std::optional<ipv4_number> ipv4_number_parser(std::string_view input) {
    // 1. If input is the empty string, then return failure.
    if (input.empty())
        return std::nullopt;
    // 2-4. Let R be 10, or 16 after a "0x"/"0X" prefix, or 8 after a "0" prefix; remove the prefix.
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // 5. If input is the empty string, then return (0, true).
    if (input.empty())
        return ipv4_number{0};
    // 6. If input contains a code point that is not a radix-R digit, then return failure.
    // 7. Let output be the mathematical integer value that is represented by input in radix-R notation.
    constexpr std::uint64_t clamp = std::uint64_t{1} << 33;
    std::uint64_t output = 0;
    for (char c : input) {
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        output = output * radix + digit;
        if (output > clamp)
            output = clamp;
    }
    // 8. Return (output, validationError).
    return ipv4_number{output};
}

// The parts of strictly splitting on '.', without a last empty part (steps 1-2 of the IPv4 parser); more than
// four parts are reported as five, which is all the parser needs to know to fail.
struct ipv4_parts {
    std::array<std::string_view, 5> part{};
    std::size_t count = 0;
};

ipv4_parts split_ipv4_parts(std::string_view input) {
    ipv4_parts parts;
    if (input.ends_with('.'))
        input.remove_suffix(1);
    while (parts.count < parts.part.size()) {
        auto const dot = input.find('.');
        parts.part[parts.count++] = input.substr(0, dot);
        if (dot == std::string_view::npos)
            break;
        input.remove_prefix(dot + 1);
    }
    return parts;
}

// The ends in a number checker.
bool ends_in_a_number(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // 2. If the last item in parts is the empty string: return false if parts's size is 1, else remove it.
    if (input.ends_with('.'))
        input.remove_suffix(1);
    // 3. Let last be the last item in parts.
    auto const last = input.substr(input.rfind('.') + 1);
    // Both ways below need a digit first; most domains end in a letter.
    if (last.empty() || !is_ascii_digit(last.front()))
        return false;
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    if (last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    // 6. Return false.
    return ipv4_number_parser(last).has_value();
}

// The IPv4 parser; nullopt is failure.
std::optional<std::uint32_t> ipv4_parser(std::string_view input) {
    // 1-2. Let parts be the result of strictly splitting input on U+002E (.), without a last empty part.
    auto const parts = split_ipv4_parts(input);
    // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return failure.
    if (parts.count > 4)
        return std::nullopt;
    // 4-5. Parse each part as an IPv4 number; failure is failure.
    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < parts.count; ++i) {
        auto const result = ipv4_number_parser(parts.part[i]);
        if (!result)
            return std::nullopt;
        numbers[i] = result->value;
    }
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < parts.count; ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    // 8. If the last item in numbers is greater than or equal to 256^(5 - numbers's size), then return
    // failure.
    auto const last = numbers[parts.count - 1];
    if (last >= (std::uint64_t{1} << (8 * (5 - parts.count))))
        return std::nullopt;
    // 9-11. Let ipv4 be the last item; add each other item n at position counter times 256^(3 - counter).
    std::uint64_t ipv4 = last;
    for (std::size_t counter = 0; counter + 1 < parts.count; ++counter)
        ipv4 += numbers[counter] << (8 * (3 - counter));
    // 12. Return ipv4.
    return static_cast<std::uint32_t>(ipv4);
}

// The IPv4 serializer: four decimal numbers, most significant first, joined by '.'.
void serialize_ipv4(std::uint32_t address, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        char digits[3];
        auto const end = std::to_chars(digits, digits + sizeof digits, (address >> shift) & 0xFF).ptr;
        out.append(digits, end);
        if (shift != 0)
            out += '.';
    }
}

// The IPv6 parser; nullopt is failure.
std::optional<std::array<std::uint16_t, 8>> ipv6_parser(std::string_view input) {
    // 1-4. Let address be a new IPv6 address whose pieces are all 0, pieceIndex 0, compress null, pointer 0.
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto c = [&]() -> int {
        return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
    };
    auto is_hex = [](int ch) { return ch >= 0 && is_ascii_hex_digit(static_cast<char>(ch)); };
    auto is_digit = [](int ch) { return ch >= '0' && ch <= '9'; };

    // 5. If c is U+003A (:), then: if remaining does not start with ':', failure; otherwise increase pointer
    // by 2, increase pieceIndex by 1 and set compress to pieceIndex.
    if (c() == ':') {
        if (pointer + 1 >= input.size() || input[pointer + 1] != ':')
            return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    // 6. While c is not the EOF code point:
    while (c() != -1) {
        // 6.1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
        if (piece_index == 8)
            return std::nullopt;
        // 6.2. If c is U+003A (:): if compress is non-null, failure; otherwise increase pointer and
        // pieceIndex by 1, set compress to pieceIndex, and continue.
        if (c() == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 6.3. Let value and length be 0.
        unsigned value = 0;
        std::size_t length = 0;
        // 6.4. While length is less than 4 and c is an ASCII hex digit, add it to value.
        while (length < 4 && is_hex(c())) {
            value = value * 0x10 + hex_value(input[pointer]);
            ++pointer;
            ++length;
        }
        if (c() == '.') {
            // 6.5. If c is U+002E (.), then:
            // 6.5.1. If length is 0, then return failure.
            if (length == 0)
                return std::nullopt;
            // 6.5.2. Decrease pointer by length.
            pointer -= length;
            // 6.5.3. If pieceIndex is greater than 6, then return failure.
            if (piece_index > 6)
                return std::nullopt;
            // 6.5.4. Let numbersSeen be 0.
            int numbers_seen = 0;
            // 6.5.5. While c is not the EOF code point:
            while (c() != -1) {
                // 6.5.5.1. Let ipv4Piece be null.
                std::optional<unsigned> ipv4_piece;
                // 6.5.5.2. If numbersSeen is greater than 0: if c is '.' and numbersSeen is less than 4,
                // increase pointer by 1; otherwise failure.
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                // 6.5.5.3. If c is not an ASCII digit, then return failure.
                if (!is_digit(c()))
                    return std::nullopt;
                // 6.5.5.4. While c is an ASCII digit: no leading zeros, at most 255.
                while (is_digit(c())) {
                    auto const number = static_cast<unsigned>(c() - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                // 6.5.5.5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                // 6.5.5.6. Increase numbersSeen by 1.
                ++numbers_seen;
                // 6.5.5.7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            // 6.5.6. If numbersSeen is not 4, then return failure.
            if (numbers_seen != 4)
                return std::nullopt;
            // 6.5.7. Break.
            break;
        }
        if (c() == ':') {
            // 6.6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code point, failure.
            ++pointer;
            if (c() == -1)
                return std::nullopt;
        } else if (c() != -1) {
            // 6.7. Otherwise, if c is not the EOF code point, then return failure.
            return std::nullopt;
        }
        // 6.8. Set address[pieceIndex] to value.
        address[piece_index] = static_cast<std::uint16_t>(value);
        // 6.9. Increase pieceIndex by 1.
        ++piece_index;
    }
    if (compress) {
        // 7. If compress is non-null: move the pieces after compress to the end of the address.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Otherwise, if compress is null and pieceIndex is not 8, then return failure.
        return std::nullopt;
    }
    // 9. Return address.
    return address;
}

// The IPv6 serializer, without the brackets.
void serialize_ipv6(std::array<std::uint16_t, 8> const& address, std::string& output) {
    // 2. Let compress be the index of the first piece of the first longest run of 0 pieces, if longer than 1.
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    // 3-4. Serialise each piece as lower-case hex, with "::" in place of the compressed run.
    constexpr std::string_view hex = "0123456789abcdef";
    bool ignore0 = false;
    for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
        if (ignore0 && address[piece_index] == 0)
            continue;
        ignore0 = false;
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        auto const piece = address[piece_index];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            auto const digit = static_cast<std::size_t>((piece >> shift) & 0xF);
            if (digit != 0 || started || shift == 0) {
                output += hex[digit];
                started = true;
            }
        }
        if (piece_index != 7)
            output += ':';
    }
}

// The opaque-host parser, appending the host; false is failure.
bool opaque_host_parser(std::string_view input, std::string& out) {
    // 1. If input contains a forbidden host code point, host-invalid-code-point validation error, return
    // failure.
    for (char c : input)
        if (is_forbidden_host_code_point(c))
            return false;
    // 2-3. NOTE: The validation errors for '%' are left out; they do not change the result.
    // 4. Return the result of running UTF-8 percent-encode on input using the C0 control percent-encode set.
    utf8_percent_encode(out, input, encode_set::c0_control);
    return true;
}

// What the domain fast path needs to know of each byte.
enum domain_byte : unsigned char {
    plain = 0,
    upper = 1,     // An ASCII upper-case letter: lowercased.
    forbidden = 2, // A forbidden domain code point other than '%': failure.
    slow = 4,      // '%' or a non-ASCII byte: percent-decoding and UTS #46 processing.
};

constexpr std::array<unsigned char, 256> domain_bytes = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        if (c >= 0x80 || c == '%')
            table[c] = slow;
        else if (is_forbidden_domain_code_point(static_cast<char>(c)))
            table[c] = forbidden;
        else if (c >= 'A' && c <= 'Z')
            table[c] = upper;
    return table;
}();

// Appends the domain to ASCII of an input without '%' and non-ASCII bytes, which is the input lowercased (see
// domain_to_ascii). False is failure.
bool append_ascii_domain(std::string_view input, unsigned char kinds, std::string& out) {
    // 4. If result contains a forbidden domain code point, domain-invalid-code-point validation error, return
    // failure. Lowercasing neither makes nor removes one.
    if ((kinds & forbidden) != 0)
        return false;
    if ((kinds & upper) == 0) {
        out += input;
        return true;
    }
    append_ascii_lowercase(out, input);
    return true;
}

} // namespace

// Domain to ASCII with beStrict false; nullopt is failure.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // 1. If beStrict is false and domain is an ASCII string, the UTS #46 processing is the same as ASCII
        // lowercasing domain. Labels starting with "xn--" are not decoded here, so invalid Punycode passes
        // through unchanged, as it does in the reference data.
        append_ascii_lowercase(result, domain);
    } else {
        // 2. Otherwise let result be the result of running UTS #46's ToASCII, and return failure on failure.
        auto converted = uts46_to_ascii(domain);
        if (!converted)
            return std::nullopt;
        result = std::move(*converted);
    }
    // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
    // 4. If result contains a forbidden domain code point, domain-invalid-code-point validation error, return
    // failure.
    if (result.empty() || std::ranges::any_of(result, is_forbidden_domain_code_point))
        return std::nullopt;
    // 5. Return result.
    return result;
}

std::optional<host_kind> host_parse(std::string_view input, bool is_opaque, std::string& out) {
    // 1. If input starts with '[': it must end with ']', and the inside is an IPv6 address.
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2)
            return std::nullopt;
        auto const address = ipv6_parser(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        out += '[';
        serialize_ipv6(*address, out);
        out += ']';
        return host_kind::ipv6;
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (is_opaque) {
        if (!opaque_host_parser(input, out))
            return std::nullopt;
        return input.empty() ? host_kind::empty : host_kind::opaque;
    }
    // 3. Assert: input is not the empty string.
    if (input.empty())
        return std::nullopt;
    auto const begin = out.size();
    unsigned char kinds = 0;
    for (char c : input)
        kinds |= domain_bytes[static_cast<unsigned char>(c)];
    if ((kinds & slow) == 0) {
        // 4-5. Without '%' the percent-decoding is the input itself, and an ASCII domain's domain to ASCII is
        // its lowercasing.
        if (!append_ascii_domain(input, kinds, out))
            return std::nullopt;
    } else {
        // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of input.
        // Without '%' the percent-decoding is the input, and well-formed UTF-8 decodes to itself.
        std::string decoded;
        std::string_view domain = input;
        if (input.find('%') != std::string_view::npos) {
            decoded = percent_decode(input);
            domain = decoded;
        }
        if (!is_valid_utf8(domain)) {
            decoded = utf8_decode(domain);
            domain = decoded;
        }
        // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
        auto const ascii_domain = domain_to_ascii(domain);
        // 6. If asciiDomain is failure, then return failure.
        if (!ascii_domain)
            return std::nullopt;
        out += *ascii_domain;
    }
    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    auto const ascii_domain = std::string_view(out).substr(begin);
    if (ends_in_a_number(ascii_domain)) {
        auto const address = ipv4_parser(ascii_domain);
        if (!address)
            return std::nullopt;
        out.resize(begin);
        serialize_ipv4(*address, out);
        return host_kind::ipv4;
    }
    // 8. Return asciiDomain.
    return host_kind::domain;
}

} // namespace url::detail
