#include "page_state.hpp"

#include <nlohmann/json.hpp>

namespace fw {

std::uint32_t hold_image(runtime& rt, std::string_view webview, held_image image) {
    std::uint32_t const id = rt.take_page_id();
    rt.resources.push_back({id, std::string(webview), std::move(image)});
    return id;
}

void run_in_page(runtime& rt, std::string_view webview, std::string const& script) {
    if (auto const* window = rt.find_window(webview))
        backend::run_in_page(*window->native, script);
}

void deliver_event(runtime& rt, std::string_view webview, std::string_view origin, std::uint64_t handler,
                   nlohmann::json const& message) {
    run_in_page(rt, webview,
                "if (window.__FW_IPC__ && location.origin === " + nlohmann::json(std::string(origin)).dump() +
                    ") window.__FW_IPC__.deliver(" + std::to_string(handler) + ", " + message.dump() + ");");
}

} // namespace fw
