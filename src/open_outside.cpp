#include "open_outside.hpp"

#include <algorithm>
#include <array>
#include <fw/json_text.hpp>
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

std::string argument_error(std::string_view reason) {
    return "invalid args `url` for command `open_external`: " + std::string(reason);
}
} // namespace

std::expected<std::string, std::string> address_from_command(std::string_view args) {
    auto const value = fw::parse_json_text(args);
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
    auto const value = fw::parse_json_text(payload);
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

namespace {

// The header fields of a mailto: address that mail programs read alike (RFC 6068). Others are dropped: some
// programs take `attach` and its kin for a file to attach, named by whoever wrote the address.
constexpr std::array<std::string_view, 5> mail_header_fields = {"to", "cc", "bcc", "subject", "body"};

bool is_mail_header_field(std::string_view encoded_name) {
    std::string name = url::percent_decode(encoded_name);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return std::ranges::find(mail_header_fields, name) != mail_header_fields.end();
}

// The address and those header fields, in their order; a fragment means nothing to a mail program. No "?"
// or "#" comes before the query in a serialisation: the parser encodes them in every earlier part.
std::string with_mail_header_fields_only(url::url const& address) {
    std::string_view const href = address.href();
    std::string kept(href.substr(0, href.find_first_of("?#")));
    std::string_view separator = "?";
    std::string_view rest = address.query().value_or("");
    while (!rest.empty()) {
        std::string_view const field = rest.substr(0, rest.find('&'));
        rest.remove_prefix(std::min(rest.size(), field.size() + 1));
        auto const equals = field.find('=');
        if (equals == std::string_view::npos || !is_mail_header_field(field.substr(0, equals)))
            continue;
        kept += separator;
        kept += field;
        separator = "&";
    }
    return kept;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3986's unreserved and reserved characters: what an address may hold raw on a command line. What a
// handler's command template, a shell or the Windows command-line rules could read as a quote, an escape or
// the end of the argument (space, `"`, `<`, `>`, `` ` ``, `^`, `|`, `\`, `{`, `}`) is not among them.
bool is_kept_raw(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~:/?#[]@!$&'()*+,;=").contains(c);
}

// Every byte outside that set percent-encoded, a "%" too unless two hex digits follow it, and every byte
// of a non-ASCII character.
std::string encoded_for_launch(std::string_view serialisation) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(serialisation.size());
    for (std::size_t i = 0; i < serialisation.size(); ++i) {
        char const c = serialisation[i];
        bool const escape = c == '%' && i + 2 < serialisation.size() && is_hex_digit(serialisation[i + 1]) &&
                            is_hex_digit(serialisation[i + 2]);
        if (is_kept_raw(c) || escape) {
            encoded += c;
            continue;
        }
        auto const byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += digits[byte >> 4];
        encoded += digits[byte & 15];
    }
    return encoded;
}

} // namespace

std::optional<std::string> launchable_address(std::string_view address) {
    if (address.find('\0') != std::string_view::npos)
        return std::nullopt;
    auto const target = url::parse(address);
    if (!target)
        return std::nullopt;
    auto const scheme = target->scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return std::nullopt;
    std::string launched =
        encoded_for_launch(scheme == "mailto" ? with_mail_header_fields_only(*target) : target->href());
    // Still the same URL, serialised: a host may hold ` { or }, which the parser would decode again, and no
    // handler is asked to open an address that means something else than it says.
    auto const again = url::parse(launched);
    if (!again || again->href() != launched)
        return std::nullopt;
    return launched;
}

} // namespace kestrova
