#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// Punycode encoding (RFC 3492) of one label, appended to `out` without the "xn--" prefix; false on overflow.
// Runs in O(n log n) for n code points, so that a label of any length costs about as much as reading it.
bool punycode_encode(std::u32string_view label, std::string& out);

} // namespace url::detail
