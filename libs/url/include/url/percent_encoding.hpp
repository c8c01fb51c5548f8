#pragma once

#include <string>
#include <string_view>

namespace url {

// Percent-decode: bytes in, bytes out; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view bytes);

// UTF-8 decode without BOM: a leading BOM is kept as U+FEFF and each ill-formed sequence becomes U+FFFD, so
// the result is always well-formed UTF-8.
std::string utf8_decode_without_bom(std::string_view bytes);

} // namespace url
