#pragma once

#include <fw/app.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The page command open_external { url: string }, answered with null.
bool handle_command(fw::command_request const& request, fw::command_responder const& respond);

// The event open_external, whose JSON payload is an object with a string member `url`.
void handle_open_external_event(std::string_view payload);
std::optional<std::string> address_from_event(std::string_view payload);

// What the system may be asked to open: the serialisation of an absolute http, https or mailto URL.
std::optional<std::string> launchable_address(std::string_view address);

// Hands an address to the user's default handler; never waits, never reports.
void open_external(std::string_view address) noexcept;

} // namespace kestrova
