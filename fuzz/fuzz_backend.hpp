#pragma once

// What the fuzz targets read from the stand-in backend, and the runtime they share.
#include "backend.hpp"
#include "runtime.hpp"

#include <string>
#include <vector>

namespace fuzz {

// The scripts that the core ran in a window's page since the last call, oldest first.
std::vector<std::string> take_scripts(fw::backend::native_window& window);

// A runtime with the windows "main" and "other", whose rules grant every default set to the built-in origin
// and to https://*.example.com/* in window main. Built once; the targets set its command handler.
fw::runtime& test_runtime();

// The attested origin of a remote page that the rules grant.
inline constexpr std::string_view granted_remote_origin = "https://app.example.com";

} // namespace fuzz
