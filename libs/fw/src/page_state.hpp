#pragma once

// What the framework holds for a web view's pages, and how it reaches their top document.
#include "runtime.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <nlohmann/json_fwd.hpp>
#include <ranges>
#include <string>
#include <string_view>

namespace fw {

// What one web view's pages may hold at a time.
inline constexpr std::size_t max_page_listeners = 256;
inline constexpr std::size_t max_page_images = 64;
inline constexpr std::size_t max_page_image_bytes = std::size_t{64} << 20;

// Holds an image for a web view's page and returns its resource id.
std::uint32_t hold_image(runtime& rt, std::string_view webview, held_image image);

// Runs `script` in the top document of the web view labelled `webview`, if it is still open.
void run_in_page(runtime& rt, std::string_view webview, std::string const& script);

// Hands `message` to the callback `handler` of the web view's top document, where that document is, when the
// script runs, of `origin`: callback numbers are per document, and another document's must never be reached.
void deliver_event(runtime& rt, std::string_view webview, std::string_view origin, std::uint64_t handler,
                   nlohmann::json const& message);

// The resources of the web view's pages that hold a T, in the order they were made; a view of the runtime's
// resources, which `webview` must outlive.
template <class T, class Runtime> auto held_by(Runtime& rt, std::string_view webview) {
    return rt.resources | std::views::filter([webview](held_resource const& r) {
               return r.webview == webview && std::holds_alternative<T>(r.value);
           });
}

// How many resources holding a T the web view's pages hold.
template <class T> std::size_t count_held(runtime const& rt, std::string_view webview) {
    return static_cast<std::size_t>(std::ranges::distance(held_by<T>(rt, webview)));
}

} // namespace fw
