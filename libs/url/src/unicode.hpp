#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// The Unicode services the library needs, behind one seam.

// UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi and CheckJoiners
// on, nontransitional processing. Input and output are UTF-8; nullopt is failure. One implementation per
// platform library sits behind this seam (unicode_icu.cpp uses the ICU C API, which Windows also ships as
// icu.dll).
std::optional<std::string> uts46_to_ascii(std::string_view domain);

// The ID_Start and ID_Continue properties, for URL Pattern group names.
bool is_id_start(char32_t c) noexcept;
bool is_id_continue(char32_t c) noexcept;

// Simple case folding, the canonicalisation of case-insensitive regular-expression matching.
char32_t simple_case_fold(char32_t c) noexcept;

// The same three answers for ASCII code points, which need no Unicode data. The functions above give them
// without asking the platform's library, so that ASCII patterns and hosts never load it: on Windows that is
// icu.dll, which systems before Windows 10 1903 (and wine) lack.
constexpr bool is_ascii_code_point(char32_t c) noexcept {
    return c < 0x80;
}
constexpr bool ascii_is_letter(char32_t c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool ascii_is_id_start(char32_t c) noexcept {
    return ascii_is_letter(c);
}
constexpr bool ascii_is_id_continue(char32_t c) noexcept {
    return ascii_is_letter(c) || (c >= '0' && c <= '9') || c == '_';
}
constexpr char32_t ascii_simple_case_fold(char32_t c) noexcept {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace url::detail
