#include "images.hpp"

#include <array>

namespace fw {

namespace {

std::uint32_t big_endian(std::span<std::uint8_t const> bytes, std::size_t at, std::size_t width) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

// PNG: the signature, then the IHDR chunk with width and height (PNG 1.2, 11.2.2).
std::optional<image_header> png_header(std::span<std::uint8_t const> bytes) noexcept {
    static constexpr std::array<std::uint8_t, 16> start = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (bytes.size() < 24 || !std::equal(start.begin(), start.end(), bytes.begin()))
        return std::nullopt;
    return image_header{backend::image_format::png, big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
}

// JPEG: the markers after SOI up to the first start-of-frame, which holds height and width (ITU T.81, B.2).
std::optional<image_header> jpeg_header(std::span<std::uint8_t const> bytes) noexcept {
    if (bytes.size() < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xff)
            return std::nullopt;
        std::uint8_t const marker = bytes[at + 1];
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        std::size_t const length = big_endian(bytes, at + 2, 2);
        bool const frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 7 || at + 9 > bytes.size())
                return std::nullopt;
            return image_header{backend::image_format::jpeg, big_endian(bytes, at + 7, 2),
                                big_endian(bytes, at + 5, 2)};
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) noexcept {
    auto const at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

} // namespace

std::optional<image_header> read_image_header(std::span<std::uint8_t const> bytes) noexcept {
    if (auto png = png_header(bytes))
        return png;
    return jpeg_header(bytes);
}

std::string base64_encode(std::span<std::uint8_t const> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t const n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 3; ++k)
            chunk = (chunk << 8) | (k < n ? bytes[i + k] : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? alphabet[(chunk >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool const last = i + 4 == text.size();
        std::size_t const padding =
            last ? std::size_t{text[i + 3] == '='} + std::size_t{text[i + 2] == '='} : 0;
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int const value = k < 4 - padding ? sextet(text[i + k]) : 0;
            if (value < 0)
                return std::nullopt;
            chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
        }
        // Canonical only: the bits that padding leaves over are zero.
        if ((padding == 1 && (chunk & 0xff) != 0) || (padding == 2 && (chunk & 0xffff) != 0))
            return std::nullopt;
        for (std::size_t k = 0; k < 3 - padding; ++k)
            bytes.push_back(static_cast<std::uint8_t>(chunk >> (16 - 8 * k)));
    }
    return bytes;
}

} // namespace fw
