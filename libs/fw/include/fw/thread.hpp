#pragma once

#include <cstddef>
#include <functional>
#include <fw/error.hpp>

namespace fw {

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it to end. The error, if the
// thread cannot be started, is the system's description of why. `body` must not throw.
[[nodiscard]] result<> run_on_thread(std::size_t stack_bytes, std::function<void()> const& body);

} // namespace fw
