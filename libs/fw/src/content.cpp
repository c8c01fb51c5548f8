// The built-in content: its assets, unpacked once at start, and serving them on the built-in origin.
#include "builtin_content.hpp"
#include "runtime.hpp"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <fw/content.hpp>
#include <memory>

namespace fw {

result<std::string> brotli_decompress(std::span<std::uint8_t const> data) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return fail("brotli: out of memory");
    std::string out;
    std::array<std::uint8_t, 16384> chunk{};
    std::size_t available_in = data.size();
    std::uint8_t const* next_in = data.data();
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        auto const status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char const*>(chunk.data()), chunk.size() - available_out);
        switch (status) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0)
                return fail("brotli: trailing data after the stream");
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return fail("brotli: truncated stream");
        case BROTLI_DECODER_RESULT_ERROR:
            return fail(std::string("brotli: ") +
                        BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

std::string_view mime_type_for(std::string_view path) noexcept {
    struct by_extension {
        std::string_view extension;
        std::string_view mime_type;
    };
    static constexpr std::array<by_extension, 8> known{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
    }};
    for (auto const& k : known)
        if (path.ends_with(k.extension))
            return k.mime_type;
    return "application/octet-stream";
}

result<content_server> content_server::create(std::vector<asset> const& table) {
    content_server server;
    bool has_index = false;
    for (auto const& a : table) {
        auto body = brotli_decompress(a.brotli);
        if (!body)
            return fail("built-in asset " + a.key + ": " + body.error().message());
        if (a.key == "/index.html") {
            server.m_index = server.m_entries.size();
            has_index = true;
        }
        server.m_entries.push_back(
            {a.key, served_content{std::string(mime_type_for(a.key)), std::move(*body)}});
    }
    if (!has_index)
        return fail("the built-in content has no /index.html");
    return server;
}

served_content const& content_server::serve(std::string_view path) const noexcept {
    auto const found = std::ranges::find(m_entries, path, &entry::key);
    return found != m_entries.end() ? found->content : m_entries[m_index].content;
}

std::string_view builtin_content_origin() noexcept {
    return backend::builtin_origin();
}

bool on_builtin_origin(url::url const& address) noexcept {
    std::string_view const origin = backend::builtin_origin();
    std::string_view const href = address.href();
    return href.starts_with(origin) && href.substr(origin.size(), 1) == "/";
}

namespace core {

std::optional<content_response> serve_content(runtime const& rt, std::string_view address) {
    auto const target = url::parse(address);
    if (!target || !on_builtin_origin(*target))
        return std::nullopt;
    served_content const& content = rt.content.serve(target->pathname());
    return content_response{content.body, {{"Content-Type", content.mime_type}}};
}

} // namespace core

} // namespace fw
