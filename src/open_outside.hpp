#pragma once

#include <expected>
#include <fw/app.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The page command open_external { url: string }, answered with null.
bool handle_command(fw::command_request const& request, fw::command_responder const& respond);
// The command's address, or the argument error that the caller gets.
std::expected<std::string, std::string> address_from_command(std::string_view args);

// The event open_external, whose JSON payload is an object with a string member `url`.
void handle_open_external_event(std::string_view payload);
std::optional<std::string> address_from_event(std::string_view payload);

// The action URL's address: the value of the first query pair named `url`, form-urlencoded.
std::optional<std::string> address_from_action_url(std::optional<std::string_view> query);
// The custom-scheme URL's address: the text after the prefix, percent-decoded ("+" stays "+").
std::string address_from_custom_scheme_url(std::string_view rest);

// What the system may be asked to open: the serialisation of an absolute http, https or mailto URL, with
// every byte that a command line could read otherwise percent-encoded, and of a mailto URL's header fields
// only to, cc, bcc, subject and body.
std::optional<std::string> launchable_address(std::string_view address);

// Hands an address to the user's default handler; never waits, never reports.
void open_external(std::string_view address) noexcept;

} // namespace kestrova
