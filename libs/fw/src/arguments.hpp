#pragma once

// The argument readers that every operation handler uses. A reader returns the argument as the operation
// needs it, or throws bad_arguments with the framework's own words for which argument is wrong and why.
#include "operation.hpp"
#include "runtime.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace fw {

// Arguments that do not fit an operation; answered as "invalid args for <name>: <message>".
struct bad_arguments {
    std::string message;
};

// The member `key`; none when it is absent or null.
std::optional<nlohmann::json> optional_member(nlohmann::json const& args, char const* key);
// The member `key`, which must be there.
nlohmann::json const& member(nlohmann::json const& args, char const* key);

std::string string_member(nlohmann::json const& args, char const* key);
// A string of at most `most` bytes; `key` names the argument in the error.
std::string bounded_text(nlohmann::json const& value, char const* key, std::size_t most);
std::vector<std::string> string_list_member(nlohmann::json const& args, char const* key);
std::uint64_t number_member(nlohmann::json const& args, char const* key);
double real_member(nlohmann::json const& args, char const* key);
bool bool_member(nlohmann::json const& args, char const* key);
// Bytes given as an array of numbers or, more compactly, as base64 text.
std::vector<std::uint8_t> bytes_member(nlohmann::json const& args, char const* key);
// A resource id; `key` names the argument in the error.
std::uint32_t rid_of(nlohmann::json const& value, char const* key);
std::optional<std::uint32_t> optional_rid(nlohmann::json const& args, char const* key);

// The resource `id` of the caller's web view, of any kind or of the kind T; nullptr when it holds none.
held_resource* own_resource(operation_call const& call, std::uint32_t id);
template <class T> T* own_resource_as(operation_call const& call, std::uint32_t id) {
    held_resource* r = own_resource(call, id);
    return r ? std::get_if<T>(&r->value) : nullptr;
}
// The caller's resource named by the argument `rid`.
held_resource& resource_argument(operation_call const& call);
// The caller's image named by the argument `rid`.
held_image const& image_argument(operation_call const& call);
// The caller's menu or menu item `id`.
menu_entry& own_entry(operation_call const& call, std::uint32_t id);
// An image resource of the caller's, as an icon of at most `side` x `side` pixels; a copy, so that releasing
// the image leaves the icon.
held_image icon_argument(operation_call const& call, nlohmann::json const& value, char const* key,
                         std::uint32_t side);
// The argument `handler`, a callback number for events: only the top document gets them.
std::optional<std::uint64_t> handler_argument(operation_call const& call);

} // namespace fw
