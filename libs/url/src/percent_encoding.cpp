#include "ascii.hpp"
#include "utf8.hpp"

#include <cstdint>
#include <cstring>
#include <url/percent_encoding.hpp>

namespace url {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

} // namespace

namespace detail {

// The UTF-8 decoder of the Encoding Standard, run over the whole input: each ill-formed sequence is replaced
// by one U+FFFD per maximal subpart, and a byte that ends a sequence early is read again as a new start.
std::string utf8_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    unsigned bytes_needed = 0;
    unsigned bytes_seen = 0;
    unsigned char lower_boundary = 0x80;
    unsigned char upper_boundary = 0xBF;
    std::size_t sequence_begin = 0;
    std::size_t i = 0;
    while (i < input.size()) {
        auto const byte = static_cast<unsigned char>(input[i]);
        if (bytes_needed == 0) {
            sequence_begin = i;
            if (byte <= 0x7F) {
                // The ASCII run from here in one piece.
                std::size_t end = i + 1;
                while (end < input.size() && static_cast<unsigned char>(input[end]) <= 0x7F)
                    ++end;
                out.append(input.data() + i, end - i);
                i = end;
                continue;
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0)
                    lower_boundary = 0xA0;
                if (byte == 0xED)
                    upper_boundary = 0x9F;
                bytes_needed = 2;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    lower_boundary = 0x90;
                if (byte == 0xF4)
                    upper_boundary = 0x8F;
                bytes_needed = 3;
            } else {
                out += replacement_character;
            }
            ++i;
            continue;
        }
        if (byte < lower_boundary || byte > upper_boundary) {
            // The sequence ended early: emit U+FFFD for it and read this byte again as a start byte.
            bytes_needed = 0;
            bytes_seen = 0;
            lower_boundary = 0x80;
            upper_boundary = 0xBF;
            out += replacement_character;
            continue;
        }
        lower_boundary = 0x80;
        upper_boundary = 0xBF;
        ++bytes_seen;
        ++i;
        if (bytes_seen == bytes_needed) {
            out.append(input.substr(sequence_begin, i - sequence_begin));
            bytes_needed = 0;
            bytes_seen = 0;
        }
    }
    if (bytes_needed != 0)
        out += replacement_character;
    return out;
}

} // namespace detail

std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 1. If byte is not '%', append it.
        // 2. Otherwise, if the next two bytes are not both hex digits, append the '%' as it is.
        // 3. Otherwise, append the byte the two hex digits spell and skip them.
        if (bytes[i] == '%' && i + 2 < bytes.size() && detail::is_ascii_hex_digit(bytes[i + 1]) &&
            detail::is_ascii_hex_digit(bytes[i + 2])) {
            out += static_cast<char>(detail::hex_value(bytes[i + 1]) * 16 + detail::hex_value(bytes[i + 2]));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

std::string utf8_decode_without_bom(std::string_view bytes) {
    if (detail::is_valid_utf8(bytes))
        return std::string(bytes);
    return detail::utf8_decode(bytes);
}

namespace detail {

bool is_valid_utf8(std::string_view input) noexcept {
    std::size_t i = 0;
    while (i < input.size()) {
        // ASCII eight bytes a step: most of an address is ASCII even when some of it is not.
        while (i + 8 <= input.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, input.data() + i, 8);
            if ((word & 0x8080808080808080) != 0)
                break;
            i += 8;
        }
        if (i >= input.size())
            break;
        auto const byte = static_cast<unsigned char>(input[i]);
        if (byte <= 0x7F) {
            ++i;
            continue;
        }
        unsigned needed = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            needed = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            needed = 2;
            lower = byte == 0xE0 ? 0xA0 : 0x80;
            upper = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            needed = 3;
            lower = byte == 0xF0 ? 0x90 : 0x80;
            upper = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + needed >= input.size())
            return false;
        for (unsigned k = 1; k <= needed; ++k) {
            auto const next = static_cast<unsigned char>(input[i + k]);
            if (next < lower || next > upper)
                return false;
            lower = 0x80;
            upper = 0xBF;
        }
        i += needed + 1;
    }
    return true;
}

} // namespace detail

} // namespace url
