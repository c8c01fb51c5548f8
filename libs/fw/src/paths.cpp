#include "paths.hpp"

#include <algorithm>
#include <vector>

namespace fw::paths {

namespace {

std::string_view trim_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

} // namespace

std::string normalize(std::string_view path) {
    if (path.empty())
        return ".";
    bool const absolute = path.front() == '/';
    bool const trailing = path.back() == '/';
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t const end = std::min(path.find('/', start), path.size());
        std::string_view const part = path.substr(start, end - start);
        if (part == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(part); // a relative path may climb above its start; "/.." is "/"
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            out += '/';
        out += kept[i];
    }
    if (out.empty())
        return trailing ? "./" : ".";
    if (trailing && out.back() != '/')
        out += '/';
    return out;
}

std::string join(std::span<std::string const> parts) {
    std::string joined;
    for (auto const& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(std::span<std::string const> parts, std::string_view cwd) {
    std::string path;
    bool absolute = false;
    for (auto i = parts.size(); i-- > 0 && !absolute;) {
        if (parts[i].empty())
            continue;
        path = path.empty() ? parts[i] : parts[i] + "/" + path;
        absolute = parts[i].front() == '/';
    }
    if (!absolute)
        path = path.empty() ? std::string(cwd) : std::string(cwd) + "/" + path;
    return std::string(trim_trailing_slashes(normalize(path)));
}

std::string dirname(std::string_view path) {
    if (path.empty())
        return ".";
    path = trim_trailing_slashes(path);
    auto const slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(trim_trailing_slashes(path.substr(0, slash)));
}

std::string basename(std::string_view path, std::string_view ext) {
    path = trim_trailing_slashes(path);
    if (path == "/")
        return "";
    auto const slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext))
        base.remove_suffix(ext.size());
    return std::string(base);
}

std::string extname(std::string_view path) {
    std::string const base = basename(path);
    auto const dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    return base.substr(dot);
}

bool is_absolute(std::string_view path) noexcept {
    return !path.empty() && path.front() == '/';
}

} // namespace fw::paths
