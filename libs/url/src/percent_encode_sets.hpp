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

// What the encoder does with each byte: keep it, percent-encode it, or stop before it (the byte that ends the
// parser state's run). A table is an encode set with the bytes that end a run.
enum class byte_action : std::uint8_t { keep, encode, stop };
using action_table = std::array<byte_action, 256>;

constexpr action_table make_actions(encode_set set, std::string_view stops = {}) {
    action_table t{};
    for (unsigned c = 0; c < 256; ++c)
        t[c] = tables::sets[static_cast<std::size_t>(set)][c] ? byte_action::encode : byte_action::keep;
    for (char c : stops)
        t[static_cast<unsigned char>(c)] = byte_action::stop;
    return t;
}

namespace tables {

inline constexpr std::array<action_table, 8> set_actions = {
    make_actions(encode_set::c0_control), make_actions(encode_set::fragment),
    make_actions(encode_set::query),      make_actions(encode_set::special_query),
    make_actions(encode_set::path),       make_actions(encode_set::userinfo),
    make_actions(encode_set::component),  make_actions(encode_set::form_urlencoded),
};

} // namespace tables

// UTF-8 percent-encodes the input from `from` up to the first byte the table stops at, or to its end, and
// appends the result; returns where it stopped. The input is already UTF-8, so encoding each byte of a code
// point is the same as encoding the code point. One scan finds both the bytes to encode and the end of the
// run; runs of bytes that stay as they are are appended in one piece, and each run of bytes to encode is
// written in place, three characters a byte, after growing the output once.
inline std::size_t utf8_percent_encode_run(std::string& out, std::string_view input, std::size_t from,
                                           action_table const& actions) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    auto const* bytes = reinterpret_cast<unsigned char const*>(input.data());
    auto const size = input.size();
    auto act = [&](std::size_t k) { return static_cast<unsigned>(actions[bytes[k]]); };
    std::size_t kept = from;
    std::size_t i = from;
    while (true) {
        // Eight bytes a step, with one branch for all eight: most runs hold no byte to encode.
        while (i + 8 <= size && (act(i) | act(i + 1) | act(i + 2) | act(i + 3) | act(i + 4) | act(i + 5) |
                                 act(i + 6) | act(i + 7)) == 0) {
            i += 8;
        }
        while (i + 4 <= size && (act(i) | act(i + 1) | act(i + 2) | act(i + 3)) == 0)
            i += 4;
        while (i < size && act(i) == 0)
            ++i;
        if (i >= size || actions[bytes[i]] == byte_action::stop)
            break;
        std::size_t encoded_end = i + 1;
        while (encoded_end < size && actions[bytes[encoded_end]] == byte_action::encode)
            ++encoded_end;
        out.append(input.data() + kept, i - kept);
        auto const at = out.size();
        out.resize(at + 3 * (encoded_end - i));
        char* p = out.data() + at;
        for (; i < encoded_end; ++i) {
            p[0] = '%';
            p[1] = hex[bytes[i] >> 4];
            p[2] = hex[bytes[i] & 0xF];
            p += 3;
        }
        kept = i;
    }
    out.append(input.data() + kept, i - kept);
    return i;
}

// UTF-8 percent-encode the whole input with the given set.
inline void utf8_percent_encode(std::string& out, std::string_view input, encode_set set) {
    utf8_percent_encode_run(out, input, 0, tables::set_actions[static_cast<std::size_t>(set)]);
}

} // namespace url::detail
