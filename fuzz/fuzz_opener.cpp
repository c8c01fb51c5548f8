// The program's opener without GIO: the same filter before the system, a record instead of the launch.
#include "fuzz_opener.hpp"

#include "open_outside.hpp"

#include <utility>

namespace fuzz {

namespace {
std::vector<opened> record;
} // namespace

std::vector<opened> take_opened() {
    return std::exchange(record, {});
}

} // namespace fuzz

namespace kestrova {

void open_external(std::string_view address) noexcept {
    try {
        fuzz::record.push_back({std::string(address), launchable_address(address)});
    } catch (...) {
        // As the program's opener: failures on this road are silent.
    }
}

} // namespace kestrova
