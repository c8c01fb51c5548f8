#pragma once

// The stand-in for the program's opener (src/linux/external_opener.cpp) in the fuzz build: it records what it
// is handed and what it would ask the system to open.
#include <optional>
#include <string>
#include <vector>

namespace fuzz {

struct opened {
    std::string handed;                  // what the program handed to open_external
    std::optional<std::string> launched; // what the system would be asked for; none: dropped
};

// What open_external was handed since the last call, oldest first.
std::vector<opened> take_opened();

} // namespace fuzz
