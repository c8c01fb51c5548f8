#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi and CheckJoiners
// on, nontransitional processing. Input and output are UTF-8; nullopt is failure. One implementation per
// platform library sits behind this seam (idna_icu.cpp uses the ICU C API, which Windows also ships as
// icu.dll).
std::optional<std::string> uts46_to_ascii(std::string_view domain);

} // namespace url::detail
