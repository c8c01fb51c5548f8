#pragma once

namespace url::detail {

// ASCII digit tests for the parsers' units: char, char32_t, and int where -1 stands for the end of input.
template <typename Unit> constexpr bool is_ascii_digit(Unit c) noexcept {
    return c >= Unit{'0'} && c <= Unit{'9'};
}

constexpr bool is_ascii_hex_digit(char c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of an ASCII hex digit.
constexpr unsigned hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return static_cast<unsigned>(c - 'A' + 10);
}

} // namespace url::detail
