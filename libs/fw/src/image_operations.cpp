// The image operations: pages hand over images as pixels, as PNG or JPEG bytes or (the built-in pages only)
// as a file, and read them back.
#include "arguments.hpp"
#include "images.hpp"
#include "operations.hpp"
#include "page_state.hpp"

#include <fstream>

namespace fw {

namespace {

[[nodiscard]] answer hold(operation_call const& call, result<held_image> image) {
    if (!image)
        return std::unexpected(image.error());
    std::size_t count = 0;
    std::size_t bytes = image->rgba.size();
    for (held_resource const& r : held_by<held_image>(call.rt, call.who.webview)) {
        ++count;
        bytes += std::get<held_image>(r.value).rgba.size();
    }
    if (count >= max_page_images || bytes > max_page_image_bytes)
        return fail(std::string(call.name) + ": a page may hold at most " + std::to_string(max_page_images) +
                    " images of " + std::to_string(max_page_image_bytes >> 20) + " MiB together");
    return hold_image(call.rt, call.who.webview, std::move(*image));
}

// Only PNG and JPEG are read, and only after their header has shown a size within the limit.
[[nodiscard]] result<held_image> decode(std::span<std::uint8_t const> bytes) {
    auto const header = read_image_header(bytes);
    if (!header)
        return fail("only PNG and JPEG images can be read");
    if (header->width == 0 || header->height == 0 ||
        std::uint64_t{header->width} * header->height > max_image_pixels)
        return fail("the image is " + std::to_string(header->width) + " x " + std::to_string(header->height) +
                    " pixels; at most " + std::to_string(max_image_pixels) + " pixels can be read");
    auto image = backend::decode_image(bytes, header->format);
    if (image && (image->width != header->width || image->height != header->height))
        return fail("the image's header does not match its pixels");
    return image;
}

} // namespace

answer image_new(operation_call const& call) {
    auto const width = number_member(call.args, "width");
    auto const height = number_member(call.args, "height");
    if (width > 65535 || height > 65535 || width * height > max_image_pixels)
        throw bad_arguments{"an image may have at most " + std::to_string(max_image_pixels) + " pixels"};
    held_image image{.width = static_cast<std::uint32_t>(width),
                     .height = static_cast<std::uint32_t>(height),
                     .rgba = bytes_member(call.args, "rgba")};
    if (image.rgba.size() != width * height * 4)
        throw bad_arguments{"`rgba` must hold width x height x 4 bytes"};
    return hold(call, std::move(image));
}

answer image_from_bytes(operation_call const& call) {
    return hold(call, decode(bytes_member(call.args, "bytes")));
}

answer image_from_path(operation_call const& call) {
    std::string const path = string_member(call.args, "path");
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    // A compressed image of the largest size still fits; the rest of a larger file is not read.
    constexpr std::size_t most = std::size_t{64} << 20;
    bytes.resize(most + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file && !file.eof())
        return fail("cannot read the image '" + path + "'");
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > most)
        return fail("the image '" + path + "' is larger than 64 MiB");
    auto image = decode(bytes);
    if (!image)
        return fail("cannot read the image '" + path + "': " + image.error().message());
    return hold(call, std::move(image));
}

answer image_rgba(operation_call const& call) {
    return base64_encode(image_argument(call).rgba);
}

answer image_size(operation_call const& call) {
    auto const& image = image_argument(call);
    return nlohmann::json{{"width", image.width}, {"height", image.height}};
}

} // namespace fw
