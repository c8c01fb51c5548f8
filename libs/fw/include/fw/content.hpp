#pragma once

#include <fw/description.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// The scheme of the built-in-content origin (app://localhost/ where the web view serves custom schemes).
inline constexpr std::string_view builtin_content_scheme = "app";

struct served_content {
    int status = 200;
    std::string mime_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Serves the built-in content table: "index.html" for the empty path and for any path that names no asset.
// Bodies are expanded once, when the table is built; a table whose data does not decompress is refused.
class content_server {
public:
    static result<content_server> create(std::vector<asset> const& table);
    served_content const& serve(std::string_view path) const noexcept;

private:
    struct entry {
        std::string key;
        served_content content;
    };
    std::vector<entry> m_entries;
    std::size_t m_index = 0;
};

result<std::string> brotli_decompress(std::span<std::uint8_t const> data);
std::string_view mime_type_for(std::string_view path) noexcept;

} // namespace fw
