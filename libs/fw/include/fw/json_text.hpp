#pragma once

// The JSON text that pages send, read as the framework reads it: a command's arguments and an event's
// payload reach the program as text, and the program reads them alike.
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace fw {

// One JSON text, or a discarded value. The JSON reader takes a NUL byte for the end of its input and would
// read only what comes before it; no JSON text holds one.
nlohmann::json parse_json_text(std::string_view text);

} // namespace fw
