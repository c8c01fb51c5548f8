#include "open_outside.hpp"

#include <nlohmann/json.hpp>
#include <url/url.hpp>

namespace kestrova {

namespace {
constexpr std::string_view command_name = "open_external";

std::string_view json_type_name(nlohmann::json const& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return "number";
    case nlohmann::json::value_t::array:
        return "array";
    case nlohmann::json::value_t::object:
        return "object";
    default:
        return "value";
    }
}

std::string argument_error(std::string_view reason) {
    return "invalid args `url` for command `open_external`: " + std::string(reason);
}
} // namespace

bool handle_command(fw::command_request const& request, fw::command_responder const& respond) {
    if (request.name != command_name)
        return false;
    auto const args = nlohmann::json::parse(request.args, nullptr, false);
    auto const url = args.is_object() ? args.find("url") : args.end();
    if (!args.is_object() || url == args.end()) {
        respond.reject(argument_error("command open_external missing required key url"));
        return true;
    }
    if (!url->is_string()) {
        respond.reject(
            argument_error("invalid type: " + std::string(json_type_name(*url)) + ", expected a string"));
        return true;
    }
    open_external(url->get_ref<std::string const&>());
    respond.resolve("null");
    return true;
}

std::optional<std::string> address_from_event(std::string_view payload) {
    // One JSON text; the reader keeps the last of duplicate members.
    auto const value = nlohmann::json::parse(payload, nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    auto const url = value.find("url");
    if (url == value.end() || !url->is_string())
        return std::nullopt;
    return url->get<std::string>();
}

void handle_open_external_event(std::string_view payload) {
    if (auto address = address_from_event(payload))
        open_external(*address);
}

std::optional<std::string> launchable_address(std::string_view address) {
    if (address.find('\0') != std::string_view::npos)
        return std::nullopt;
    auto const target = url::parse(address);
    if (!target)
        return std::nullopt;
    auto const scheme = target->scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return std::nullopt;
    return std::string(target->href());
}

} // namespace kestrova
