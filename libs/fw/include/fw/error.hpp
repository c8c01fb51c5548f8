#pragma once

#include <expected>
#include <string>
#include <utility>

namespace fw {

// An owned error that carries a message; the one error type that crosses the framework's API.
class error {
public:
    explicit error(std::string message) : m_message(std::move(message)) {}
    std::string const& message() const noexcept { return m_message; }

private:
    std::string m_message;
};

template <class T = void> using result = std::expected<T, error>;

inline std::unexpected<error> fail(std::string message) {
    return std::unexpected(error(std::move(message)));
}

} // namespace fw
