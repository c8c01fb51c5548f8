// Opens addresses with the user's default handler through GIO.
#include "../open_outside.hpp"

#include <gio/gio.h>

namespace kestrova {

void open_external(std::string_view address) noexcept {
    try {
        auto const launchable = launchable_address(address);
        if (!launchable)
            return;
        // Asynchronous, so that the user-interface thread never waits for the handler or for D-Bus.
        g_app_info_launch_default_for_uri_async(launchable->c_str(), nullptr, nullptr, nullptr, nullptr);
    } catch (...) {
        // Failures on this road are silent.
    }
}

} // namespace kestrova
