// The path operations: text work on POSIX-form paths (paths.hpp), and the folders a page may name, which the
// platform gives in its own form.
#include "arguments.hpp"
#include "operations.hpp"
#include "paths.hpp"

#include <algorithm>
#include <filesystem>

namespace fw {

namespace {

// The folders a page may name; the per-application ones lie in a folder named by the identifier.
struct folder_name {
    std::string_view name;
    backend::known_folder base;
    bool per_application = false;
    std::string_view below = {};
};
constexpr folder_name folder_names[] = {
    {"home", backend::known_folder::home},
    {"temp", backend::known_folder::temp},
    {"cache", backend::known_folder::cache},
    {"config", backend::known_folder::config},
    {"data", backend::known_folder::data},
    {"local_data", backend::known_folder::local_data},
    {"runtime", backend::known_folder::runtime},
    {"desktop", backend::known_folder::desktop},
    {"document", backend::known_folder::document},
    {"download", backend::known_folder::download},
    {"audio", backend::known_folder::audio},
    {"picture", backend::known_folder::picture},
    {"public", backend::known_folder::public_share},
    {"template", backend::known_folder::templates},
    {"video", backend::known_folder::video},
    {"app_cache", backend::known_folder::cache, true},
    {"app_config", backend::known_folder::config, true},
    {"app_data", backend::known_folder::data, true},
    {"app_local_data", backend::known_folder::local_data, true},
    {"app_log", backend::known_folder::data, true, "logs"},
};

// Through UTF-8 both ways: a path made from a plain string is read in the system's code page on Windows.
std::filesystem::path from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
std::string to_utf8(std::u8string const& text) {
    return std::string(text.begin(), text.end());
}

// `below`, a POSIX-form path, inside `folder`, a platform path: joined and normalized as path:join does, in
// the platform's form, with one kind of separator throughout.
std::string folder_path(std::string_view folder, std::string_view below) {
    std::string const parts[] = {to_utf8(from_utf8(folder).generic_u8string()), std::string(below)};
    return to_utf8(from_utf8(paths::join(parts)).make_preferred().u8string());
}

std::string path_argument(operation_call const& call) {
    return string_member(call.args, "path");
}

} // namespace

namespace core {

result<std::string> application_folder(runtime const& rt, backend::known_folder base) {
    auto folder = backend::folder(base);
    if (!folder)
        return folder;
    return folder_path(*folder, rt.description.identifier);
}

} // namespace core

answer path_resolve_directory(operation_call const& call) {
    std::string const kind = string_member(call.args, "directory");
    auto const found = std::ranges::find(folder_names, kind, &folder_name::name);
    if (found == std::end(folder_names))
        return fail("unknown directory '" + kind + "'");
    auto dir = found->per_application ? core::application_folder(call.rt, found->base)
                                      : backend::folder(found->base);
    if (!dir)
        return std::unexpected(dir.error());
    if (!found->below.empty())
        *dir = folder_path(*dir, found->below);
    // A path below the directory may be asked for in the same call.
    if (optional_member(call.args, "path")) {
        std::string const path = string_member(call.args, "path");
        if (!path.empty())
            return folder_path(*dir, path);
    }
    return *dir;
}

answer path_resolve(operation_call const& call) {
    return paths::resolve(string_list_member(call.args, "paths"), std::filesystem::current_path().string());
}

answer path_normalize(operation_call const& call) {
    return paths::normalize(path_argument(call));
}

answer path_join(operation_call const& call) {
    return paths::join(string_list_member(call.args, "paths"));
}

answer path_dirname(operation_call const& call) {
    return paths::dirname(path_argument(call));
}

answer path_basename(operation_call const& call) {
    std::string const ext =
        optional_member(call.args, "ext") ? string_member(call.args, "ext") : std::string();
    return paths::basename(path_argument(call), ext);
}

answer path_extname(operation_call const& call) {
    return paths::extname(path_argument(call));
}

answer path_is_absolute(operation_call const& call) {
    return paths::is_absolute(path_argument(call));
}

} // namespace fw
