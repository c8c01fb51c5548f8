#pragma once

#include <fw/description.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The origin on which the framework serves the built-in content, without a trailing '/'. The platform
// decides it: "app://localhost" where the web view serves custom schemes, an http origin under localhost
// where it does not.
std::string_view builtin_content_origin() noexcept;

struct served_content {
    std::string mime_type;
    std::string body;
};

// Serves the built-in content table: "index.html" for the empty path and for any path that names no asset.
// Bodies are expanded once, when the table is built; a table whose data does not decompress is refused.
class content_server {
public:
    [[nodiscard]] static result<content_server> create(std::vector<asset> const& table);
    served_content const& serve(std::string_view path) const noexcept;

private:
    struct entry {
        std::string key;
        served_content content;
    };
    std::vector<entry> m_entries;
    std::size_t m_index = 0;
};

[[nodiscard]] result<std::string> brotli_decompress(std::span<std::uint8_t const> data);
std::string_view mime_type_for(std::string_view path) noexcept;

} // namespace fw
