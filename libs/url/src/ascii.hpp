#pragma once

#include <array>
#include <string>
#include <string_view>

namespace url::detail {

// ASCII digit tests for the parsers' units: char, char32_t, and int where -1 stands for the end of input.
template <typename Unit> constexpr bool is_ascii_digit(Unit c) noexcept {
    return c >= Unit{'0'} && c <= Unit{'9'};
}

template <typename Unit> constexpr bool is_ascii_alpha(Unit c) noexcept {
    return (c >= Unit{'a'} && c <= Unit{'z'}) || (c >= Unit{'A'} && c <= Unit{'Z'});
}

constexpr bool is_ascii_hex_digit(char c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char to_ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline void append_ascii_lowercase(std::string& out, std::string_view s) {
    // Copied in one piece and lowered in place: growing with resize would fill the new bytes first.
    auto const begin = out.size();
    out.append(s);
    char* p = out.data() + begin;
    for (std::size_t i = 0; i < s.size(); ++i)
        p[i] = to_ascii_lower(p[i]);
}

// The value of an ASCII hex digit.
constexpr unsigned hex_value(char c) noexcept {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// A Windows drive letter is two code points: an ASCII alpha, then ':' or '|'.
constexpr bool is_windows_drive_letter(std::string_view s) noexcept {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// A normalized Windows drive letter is a Windows drive letter whose second code point is ':'.
constexpr bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// A set of bytes, looked up by the byte's value.
using byte_table = std::array<bool, 256>;

// The index of the first byte at or after `from` that `table` holds, or the input's size. Four bytes a step,
// with one branch for all four: most of what the parser scans holds none of the bytes it looks for.
inline std::size_t find_first_in(byte_table const& table, std::string_view input, std::size_t from) noexcept {
    auto const* bytes = reinterpret_cast<unsigned char const*>(input.data());
    auto in_table = [&](std::size_t k) { return static_cast<unsigned>(table[bytes[k]]); };
    std::size_t i = from;
    while (i + 4 <= input.size() && (in_table(i) | in_table(i + 1) | in_table(i + 2) | in_table(i + 3)) == 0)
        i += 4;
    while (i < input.size() && !table[bytes[i]])
        ++i;
    return i;
}

// The set of the given bytes.
constexpr byte_table byte_table_of(std::string_view bytes) noexcept {
    byte_table t{};
    for (char c : bytes)
        t[static_cast<unsigned char>(c)] = true;
    return t;
}

} // namespace url::detail
