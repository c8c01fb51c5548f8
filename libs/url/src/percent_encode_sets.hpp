#pragma once

// The percent-encode sets and the UTF-8 percent-encoder.

#include "ascii.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

// The percent-encode sets, each a superset of the one before it except where noted.
enum class encode_set : std::uint8_t {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

namespace tables {

constexpr byte_table make_set(encode_set set) {
    byte_table t{};
    for (unsigned c = 0; c < 256; ++c)
        t[c] = c < 0x20 || c > 0x7E;
    auto add = [&t](std::string_view chars) {
        for (char ch : chars)
            t[static_cast<unsigned char>(ch)] = true;
    };
    if (set == encode_set::c0_control)
        return t;
    if (set == encode_set::fragment) {
        add(" \"<>`");
        return t;
    }
    add(" \"#<>");
    if (set == encode_set::query)
        return t;
    if (set == encode_set::special_query) {
        add("'");
        return t;
    }
    add("?^`{}");
    if (set == encode_set::path)
        return t;
    add("/:;=@[\\]|");
    if (set == encode_set::userinfo)
        return t;
    add("$%&+,");
    if (set == encode_set::component)
        return t;
    add("!'()~");
    return t;
}

inline constexpr std::array<byte_table, 8> sets = {
    make_set(encode_set::c0_control), make_set(encode_set::fragment),
    make_set(encode_set::query),      make_set(encode_set::special_query),
    make_set(encode_set::path),       make_set(encode_set::userinfo),
    make_set(encode_set::component),  make_set(encode_set::form_urlencoded),
};

} // namespace tables

// True when the byte must be percent-encoded in the given set; every non-ASCII byte is.
constexpr bool in_encode_set(unsigned char c, encode_set set) noexcept {
    return tables::sets[static_cast<std::size_t>(set)][c];
}

// Appends "%XX" with upper-case hex digits.
inline void append_percent_encoded_byte(std::string& out, unsigned char c) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    char const encoded[3] = {'%', hex[c >> 4], hex[c & 0xF]};
    out.append(encoded, 3);
}

// UTF-8 percent-encode: the input is already UTF-8, so encoding each byte of a code point is the same as
// encoding the code point.
inline void utf8_percent_encode(std::string& out, std::string_view input, encode_set set) {
    // Runs of bytes that stay as they are are appended in one piece.
    auto const& table = tables::sets[static_cast<std::size_t>(set)];
    std::size_t run = 0;
    for (auto i = find_first_in(table, input, 0); i < input.size(); i = find_first_in(table, input, i + 1)) {
        out.append(input.data() + run, i - run);
        append_percent_encoded_byte(out, static_cast<unsigned char>(input[i]));
        run = i + 1;
    }
    out.append(input.data() + run, input.size() - run);
}

} // namespace url::detail
