#include "images.hpp"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(images, the_header_names_format_and_size_before_anything_is_decoded) {
    using enum fw::backend::image_format;
    struct case_t {
        char const* name;
        std::vector<std::uint8_t> data;
        std::optional<std::tuple<fw::backend::image_format, std::uint32_t, std::uint32_t>> expected;
    };
    auto const png_of = [](int w3, int h3) {
        return bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                      'I',  'H', 'D', 'R', 0,    0,    1,    w3,   0, 0, 0, h3});
    };
    case_t const cases[] = {
        {"PNG", png_of(2, 7), std::tuple{png, 258u, 7u}},
        {"PNG cut short", bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H'}),
         std::nullopt},
        // SOI, an APP0 segment of 16 bytes, then SOF0 with height 480 and width 640.
        {"JPEG", bytes({0xff, 0xd8, 0xff, 0xe0, 0, 16,   'J',  'F', 'I', 'F', 0, 1,    1, 0,    0,
                        1,    0,    1,    0,    0, 0xff, 0xc0, 0,   17,  8,   1, 0xe0, 2, 0x80, 3}),
         std::tuple{jpeg, 640u, 480u}},
        // A Huffman table segment (C4) is no frame, even though its marker lies in the frame range.
        {"JPEG frame after a table",
         bytes({0xff, 0xd8, 0xff, 0xc4, 0, 2, 0xff, 0xc2, 0, 11, 8, 0, 9, 0, 5, 3}),
         std::tuple{jpeg, 5u, 9u}},
        {"JPEG without a frame", bytes({0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0}), std::nullopt},
        {"JPEG segment of length 0", bytes({0xff, 0xd8, 0xff, 0xe0, 0, 0, 0xff, 0xc0}), std::nullopt},
        {"GIF", bytes({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const header = fw::read_image_header(c.data);
        EXPECT_EQ(header.has_value(), c.expected.has_value());
        if (header && c.expected) {
            auto const [format, width, height] = *c.expected;
            EXPECT_EQ(header->format, format);
            EXPECT_EQ(header->width, width);
            EXPECT_EQ(header->height, height);
        }
    }
}

TEST(images, base64_round_trips_and_refuses_what_is_not_canonical) {
    for (std::size_t n = 0; n < 8; ++n) {
        std::vector<std::uint8_t> data;
        for (std::size_t i = 0; i < n; ++i)
            data.push_back(static_cast<std::uint8_t>(250 - 37 * i));
        SCOPED_TRACE(n);
        EXPECT_EQ(fw::base64_decode(fw::base64_encode(data)), data);
    }
    EXPECT_EQ(fw::base64_encode(bytes({0xff, 0, 0, 0xff, 0, 0, 0xff, 0x80})), "/wAA/wAA/4A=");
    for (auto const* bad : {"A", "AAA", "AA=A", "A===", "AB==", "AAB=", "AA==AAAA", "AA AA", "AAA\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fw::base64_decode(bad));
    }
}

} // namespace
