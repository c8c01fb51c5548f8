#pragma once

// The runtime that the fuzz targets share, and what they read from the recording backend.
#include "recording/recording_backend.hpp"
#include "runtime.hpp"

#include <string>
#include <vector>

namespace fuzz {

using fw::recording::take_scripts;

// A runtime with the windows "main" and "other", whose rules grant every default set to the built-in origin
// and to https://*.example.com/* in window main. Built once; the targets set its command handler.
fw::runtime& test_runtime();

// The attested origin of a remote page that the rules grant.
inline constexpr std::string_view granted_remote_origin = "https://app.example.com";

} // namespace fuzz
