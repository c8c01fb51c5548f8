// The program's entry: assembles the application from the framework's defaults and runs it.
#include "description.hpp"
#include "main_window.hpp"
#include "open_outside.hpp"

#include <cstdio>
#include <exception>
#include <fw/app.hpp>
#include <fw/thread.hpp>
#include <optional>

namespace {

constexpr int start_failure = 101;
// The description is built by one long stretch of construction code; it gets a roomy stack of its own.
constexpr std::size_t description_stack = std::size_t{8} << 20;

void report(std::string const& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

int run() {
    auto builder = fw::app_builder::make_default();
    builder.command_handler(&kestrova::handle_command);
    builder.setup(&kestrova::setup_main_window);

    std::optional<fw::result<fw::app_description>> description;
    auto const started = fw::run_on_thread(description_stack, [&description]() noexcept {
        try {
            description = kestrova::make_description();
        } catch (std::exception const& e) {
            description = fw::fail(e.what());
        } catch (...) {
            description = fw::fail("unknown exception");
        }
    });
    if (!started) {
        report("unable to create thread with 8MiB stack: " + started.error().message());
        return start_failure;
    }
    if (!description || !*description) {
        report("the application description failed during its creation" +
               (description ? ": " + description->error().message() : std::string()));
        return start_failure;
    }

    if (auto ran = std::move(builder).run(std::move(**description)); !ran) {
        report("error while running kestrova application: " + ran.error().message());
        return start_failure;
    }
    return 0;
}

} // namespace

#if defined(_WIN32)
// Linked with -municode, whose C runtime enters a Unicode program through wmain; no argument is read.
int wmain() {
    return run();
}
#else
int main() {
    return run();
}
#endif
