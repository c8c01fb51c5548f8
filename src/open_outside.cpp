#include "open_outside.hpp"

#include <nlohmann/json.hpp>
#include <url/form_urlencoded.hpp>
#include <url/percent_encoding.hpp>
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

// One JSON text. The reader takes a NUL byte for the end of its input and would read only what comes before
// it; no JSON text holds one.
nlohmann::json parse_json_text(std::string_view text) {
    if (text.contains('\0'))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

std::string argument_error(std::string_view reason) {
    return "invalid args `url` for command `open_external`: " + std::string(reason);
}
} // namespace

std::expected<std::string, std::string> address_from_command(std::string_view args) {
    auto const value = parse_json_text(args);
    auto const url = value.is_object() ? value.find("url") : value.end();
    if (!value.is_object() || url == value.end())
        return std::unexpected(argument_error("command open_external missing required key url"));
    if (!url->is_string())
        return std::unexpected(
            argument_error("invalid type: " + std::string(json_type_name(*url)) + ", expected a string"));
    return url->get<std::string>();
}

bool handle_command(fw::command_request const& request, fw::command_responder const& respond) {
    if (request.name != command_name)
        return false;
    auto address = address_from_command(request.args);
    if (!address) {
        respond.reject(std::move(address.error()));
        return true;
    }
    open_external(*address);
    respond.resolve("null");
    return true;
}

std::optional<std::string> address_from_event(std::string_view payload) {
    // One JSON text; the reader keeps the last of duplicate members.
    auto const value = parse_json_text(payload);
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

std::optional<std::string> address_from_action_url(std::optional<std::string_view> query) {
    for (auto& pair : url::parse_form_urlencoded(query.value_or("")))
        if (pair.name == "url")
            return std::move(pair.value);
    return std::nullopt;
}

std::string address_from_custom_scheme_url(std::string_view rest) {
    return url::utf8_decode_without_bom(url::percent_decode(rest));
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
