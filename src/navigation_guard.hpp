#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <url/url.hpp>

namespace kestrova {

// The scheme of custom-scheme open-outside requests, "kestrova-open-external:<percent-encoded address>".
inline constexpr std::string_view open_outside_scheme = "kestrova-open-external";

// The guard's decision on a top-level navigation: stay, or leave the window and perhaps open an address.
struct navigation_verdict {
    bool allow = true;
    std::optional<std::string> open; // handed to the external opener; only ever set on a cancel

    friend bool operator==(navigation_verdict const&, navigation_verdict const&) = default;
};

// Keeps the game, the start page and local content in the window; sends everything else outside.
navigation_verdict judge_navigation(url::url const& target);

// The navigation hook of the main window: judges, opens what the verdict names, answers allow or cancel.
bool guard_navigation(url::url const& target);

} // namespace kestrova
