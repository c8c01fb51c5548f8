// The runtime that the fuzz targets share, over the framework's recording backend.
#include "fuzz_runtime.hpp"

#include "catalogue.hpp"

#include <fw/app.hpp>
#include <fw/window.hpp>

namespace fuzz {

namespace {

fw::access_table test_rules() {
    std::vector<std::string> defaults;
    for (auto const group : fw::operation_groups())
        defaults.push_back(std::string(group) + ":default");
    auto table = fw::access_table::create({
        {.identifier = "local",
         .windows = {"main"},
         .webviews = {},
         .local = true,
         .remote = {},
         .permissions = defaults},
        {.identifier = "remote",
         .windows = {"main"},
         .webviews = {},
         .local = false,
         .remote = {"https://*.example.com/*"},
         .permissions = defaults},
    });
    if (!table) {
        __builtin_fprintf(stderr, "fuzz: the test rules do not resolve: %s\n",
                          table.error().message().c_str());
        __builtin_trap();
    }
    return std::move(*table);
}

fw::runtime& build_runtime() {
    static fw::runtime rt{.description = {.package = {.name = "Fuzz App",
                                                      .version = {1, 2, 3},
                                                      .package_name = "fuzz-app",
                                                      .description = "",
                                                      .authors = ""},
                                          .identifier = "org.example.fuzz",
                                          .content = {},
                                          .default_window_icon = {},
                                          .access = test_rules()}};
    // The windows come from the core's own builder, as the program's do.
    fw::app application(rt);
    for (char const* label : {"main", "other"})
        if (!fw::window_builder(application, label, "index.html").build())
            __builtin_trap();
    return rt;
}

} // namespace

fw::runtime& test_runtime() {
    static fw::runtime& rt = build_runtime();
    return rt;
}

} // namespace fuzz
