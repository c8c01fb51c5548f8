#pragma once

// The built-in content's origin, as the core reads addresses on it.
#include <url/url.hpp>

namespace fw {

// True for an address on the built-in origin.
bool on_builtin_origin(url::url const& address) noexcept;

} // namespace fw
