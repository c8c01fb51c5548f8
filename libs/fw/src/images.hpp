#pragma once

// Images that pages hand over: which formats are read, how large they may be, and how pixels travel as text.
#include "backend.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The largest image a page may have decoded or held: 16 MiB pixels, 64 MiB of RGBA.
inline constexpr std::uint64_t max_image_pixels = std::uint64_t{1} << 24;

struct image_header {
    backend::image_format format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The format and size that a PNG or JPEG file's header declares, read before anything is decoded; none for
// any other data, or a header that is cut short.
std::optional<image_header> read_image_header(std::span<std::uint8_t const> bytes) noexcept;

std::string base64_encode(std::span<std::uint8_t const> bytes);
// None when the text is not canonical base64 (RFC 4648, padded).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace fw
