#include "arguments.hpp"

#include "images.hpp"

#include <algorithm>
#include <fw/access.hpp>

namespace fw {

using json = nlohmann::json;

namespace {

[[noreturn]] void wrong(char const* key, std::string_view why) {
    throw bad_arguments{std::string("`") + key + "` " + std::string(why)};
}

} // namespace

std::optional<json> optional_member(json const& args, char const* key) {
    auto const found = args.find(key);
    if (found == args.end() || found->is_null())
        return std::nullopt;
    return *found;
}

json const& member(json const& args, char const* key) {
    auto const found = args.find(key);
    if (found == args.end())
        wrong(key, "is missing");
    return *found;
}

std::string string_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (!value.is_string())
        wrong(key, "must be a string");
    return value.get<std::string>();
}

std::string bounded_text(json const& value, char const* key, std::size_t most) {
    if (!value.is_string())
        wrong(key, "must be a string");
    auto const& text = value.get_ref<std::string const&>();
    if (text.size() > most)
        wrong(key, "may be at most " + std::to_string(most) + " bytes long");
    return text;
}

std::vector<std::string> string_list_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (!value.is_array() || !std::ranges::all_of(value, &json::is_string))
        wrong(key, "must be an array of strings");
    std::vector<std::string> list;
    list.reserve(value.size());
    for (auto const& text : value)
        list.push_back(text.get<std::string>());
    return list;
}

std::uint64_t number_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (!value.is_number_unsigned())
        wrong(key, "must be a non-negative integer");
    return value.get<std::uint64_t>();
}

double real_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (!value.is_number())
        wrong(key, "must be a number");
    return value.get<double>();
}

bool bool_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (!value.is_boolean())
        wrong(key, "must be true or false");
    return value.get<bool>();
}

std::vector<std::uint8_t> bytes_member(json const& args, char const* key) {
    json const& value = member(args, key);
    if (value.is_string()) {
        auto bytes = base64_decode(value.get_ref<std::string const&>());
        if (!bytes)
            wrong(key, "must be base64 text or an array of bytes");
        return std::move(*bytes);
    }
    if (!value.is_array())
        wrong(key, "must be base64 text or an array of bytes");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (auto const& byte : value) {
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
            wrong(key, "must hold bytes");
        bytes.push_back(byte.get<std::uint8_t>());
    }
    return bytes;
}

std::uint32_t rid_of(json const& value, char const* key) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
        wrong(key, "must be a resource id");
    return value.get<std::uint32_t>();
}

std::optional<std::uint32_t> optional_rid(json const& args, char const* key) {
    auto const value = optional_member(args, key);
    return value ? std::optional(rid_of(*value, key)) : std::nullopt;
}

held_resource* own_resource(operation_call const& call, std::uint32_t id) {
    auto* r = call.rt.find_resource(id);
    return r && r->webview == call.who.webview ? r : nullptr;
}

held_resource& resource_argument(operation_call const& call) {
    auto const id = number_member(call.args, "rid");
    auto* r = id <= UINT32_MAX ? own_resource(call, static_cast<std::uint32_t>(id)) : nullptr;
    if (!r)
        throw bad_arguments{"no resource with id " + std::to_string(id)};
    return *r;
}

held_image const& image_argument(operation_call const& call) {
    held_resource const& r = resource_argument(call);
    auto const* image = std::get_if<held_image>(&r.value);
    if (!image)
        throw bad_arguments{"resource " + std::to_string(r.id) + " is no image"};
    return *image;
}

menu_entry& own_entry(operation_call const& call, std::uint32_t id) {
    auto* entry = own_resource_as<menu_entry>(call, id);
    if (!entry)
        throw bad_arguments{"no menu or menu item with id " + std::to_string(id)};
    return *entry;
}

held_image icon_argument(operation_call const& call, json const& value, char const* key, std::uint32_t side) {
    auto const id = rid_of(value, key);
    auto* image = own_resource_as<held_image>(call, id);
    if (!image)
        throw bad_arguments{"no image with id " + std::to_string(id)};
    if (image->width > side || image->height > side)
        throw bad_arguments{"an icon may be at most " + std::to_string(side) + " x " + std::to_string(side) +
                            " pixels; image " + std::to_string(id) + " is " + std::to_string(image->width) +
                            " x " + std::to_string(image->height)};
    return *image;
}

std::optional<std::uint64_t> handler_argument(operation_call const& call) {
    if (!optional_member(call.args, "handler"))
        return std::nullopt;
    if (!call.who.top_document)
        throw bad_arguments{"only the top document of a web view can take events; frames get no events"};
    return number_member(call.args, "handler");
}

} // namespace fw
