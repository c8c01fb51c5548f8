#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// UTF-8 decode with replacement: each ill-formed sequence becomes U+FFFD (one per maximal subpart), so the
// result is well-formed UTF-8; a BOM stays as it is.
std::string utf8_decode(std::string_view input);

// True when the input is well-formed UTF-8.
bool is_valid_utf8(std::string_view input) noexcept;

} // namespace url::detail
