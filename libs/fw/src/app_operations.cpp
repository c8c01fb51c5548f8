// The application operations: what pages may read about the application and the framework.
#include "operations.hpp"
#include "runtime.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace fw {

answer app_name(operation_call const& call) {
    return call.rt.description.package.name;
}

answer app_version(operation_call const& call) {
    return call.rt.description.package.version.to_string();
}

answer app_identifier(operation_call const& call) {
    return call.rt.description.identifier;
}

// The framework is versioned with the project that carries it.
answer app_framework_version(operation_call const&) {
    return KESTROVA_FRAMEWORK_VERSION;
}

// Only the package kinds that announce themselves to the programs they run can be told apart.
answer app_bundle_type(operation_call const&) {
    if (std::getenv("APPIMAGE"))
        return "appimage";
    if (std::getenv("FLATPAK_ID"))
        return "flatpak";
    if (std::getenv("SNAP"))
        return "snap";
    return nullptr;
}

answer app_supports_multiple_windows(operation_call const&) {
    return true;
}

} // namespace fw
