#include "runtime.hpp"

#include <utility>

namespace fw {

result<listener_id> app::listen(std::string_view event, event_handler handler) {
    if (!event_bus::is_valid_name(event))
        return fail("invalid event name '" + std::string(event) +
                    "': use letters, digits, '-', '/', ':' and '_'");
    return m_runtime->events.listen(event, std::move(handler));
}

void app::unlisten(listener_id id) {
    m_runtime->events.unlisten(id);
}

void app::emit(std::string_view event, std::string_view payload) {
    m_runtime->events.emit(event, payload);
}

app_description const& app::description() const noexcept {
    return m_runtime->description;
}

app_builder& app_builder::command_handler(fw::command_handler handler) {
    m_command_handler = std::move(handler);
    return *this;
}

app_builder& app_builder::setup(setup_hook hook) {
    m_setup = std::move(hook);
    return *this;
}

result<> app_builder::run(app_description description) && {
    auto content = content_server::create(description.content);
    if (!content)
        return std::unexpected(content.error());
    auto const& icon = description.default_window_icon;
    if (icon.pixels.size() != std::size_t{icon.width} * icon.height * 4)
        return fail("the default window icon holds " + std::to_string(icon.pixels.size()) + " bytes, not " +
                    std::to_string(icon.width) + " x " + std::to_string(icon.height) + " RGBA pixels");

    runtime rt{.description = std::move(description),
               .content = std::move(*content),
               .commands = std::move(m_command_handler),
               .setup = std::move(m_setup)};
    bool set_up = false;
    return backend::run(rt, [&rt, &set_up]() -> result<> {
        // The loop may report readiness more than once (a second activation); the hook runs once.
        if (std::exchange(set_up, true) || !rt.setup)
            return {};
        app application(rt);
        auto done = rt.setup(application);
        if (!done)
            return fail("setup hook failed: " + done.error().message());
        return {};
    });
}

} // namespace fw
