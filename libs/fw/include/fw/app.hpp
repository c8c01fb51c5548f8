#pragma once

#include <cstdint>
#include <functional>
#include <fw/description.hpp>
#include <fw/error.hpp>
#include <memory>
#include <string>
#include <string_view>

namespace fw {

class app;
struct runtime;

// A page command as the page sent it; `args` is the JSON text of the argument object.
struct command_request {
    std::string_view name;
    std::string_view args;
};

// Answers a page command. Return true when the command is handled (the handler has answered, or will answer,
// through the responder), false to let the framework answer "Command <name> not found".
struct command_responder {
    std::function<void(std::string json_value)> resolve;
    std::function<void(std::string message)> reject;
};
using command_handler = std::function<bool(command_request const&, command_responder const&)>;

// Runs once, on the main thread, when the event loop has started.
using setup_hook = std::function<result<>(app&)>;

// Receives an event's JSON payload text.
using event_handler = std::function<void(std::string_view payload)>;
using listener_id = std::uint32_t;

// The running application, handed to the setup hook. Owned by the framework.
class app {
public:
    explicit app(runtime& rt) noexcept : m_runtime(&rt) {}

    // Registers an application-wide listener; the name may hold letters, digits, '-', '/', ':' and '_'.
    [[nodiscard]] result<listener_id> listen(std::string_view event, event_handler handler);
    void unlisten(listener_id id);
    // Delivers an event to every listener of its name.
    void emit(std::string_view event, std::string_view payload);

    app_description const& description() const noexcept;

private:
    // The window builder registers the windows it builds.
    friend class window_builder;
    runtime* m_runtime;
};

class app_builder {
public:
    static app_builder make_default() { return app_builder(); }

    app_builder& command_handler(fw::command_handler handler);
    app_builder& setup(setup_hook hook);

    // Builds the application and runs its event loop on the calling thread, which must be the main thread.
    // Returns when the last window has closed, or with the error that stopped the start.
    [[nodiscard]] result<> run(app_description description) &&;

private:
    app_builder() = default;
    fw::command_handler m_command_handler;
    setup_hook m_setup;
};

} // namespace fw
