#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url {

namespace detail {
class url_writer;
} // namespace detail

// What kind of host a URL has; `none` means the host is null, `empty` means it is the empty string.
enum class host_kind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

// A parsed URL: one serialisation buffer plus the offsets of its components.
class url {
public:
    std::string_view href() const noexcept;     // The whole serialisation.
    std::string_view scheme() const noexcept;   // Without ':', lower case.
    std::string_view username() const noexcept; // Percent-encoded user name.
    std::string_view password() const noexcept; // Percent-encoded password.
    host_kind host_type() const noexcept;       // Kind of host, `none` when null.
    std::string_view host() const noexcept;     // Serialised host ("[::1]" for IPv6), empty when none.
    std::optional<std::uint16_t> port() const noexcept; // Port, nullopt when null or the scheme's default.
    std::string_view pathname() const noexcept;         // Path serialisation, not percent-decoded.
    std::optional<std::string_view> query() const noexcept;    // Without '?', nullopt when null.
    std::optional<std::string_view> fragment() const noexcept; // Without '#', nullopt when null.
    bool has_opaque_path() const noexcept;                     // True for URLs like "mailto:x" or "data:,x".
    bool is_special() const noexcept;                          // True for ftp, file, http, https, ws and wss.
    std::string origin() const; // Serialised origin; "null" for opaque origins.

private:
    friend class detail::url_writer;

    static constexpr std::uint32_t npos = 0xFFFFFFFF;

    // The serialisation, and where its components lie in it. A URL with a host reads
    // scheme ":" "//" [username [":" password] "@"] host [":" port] path ["?" query] ["#" fragment]; one
    // without reads scheme ":" ["/."] path ["?" query] ["#" fragment].
    std::string m_href;
    std::uint32_t m_scheme_end = 0;     // The ':' after the scheme.
    std::uint32_t m_username_end = 0;   // After the username: ':' before a password, '@', or the host.
    std::uint32_t m_host_begin = 0;     // After "//" and any credentials.
    std::uint32_t m_host_end = 0;       // After the host: ':' before a port, or the path.
    std::uint32_t m_path_begin = 0;     // After the port and the "/." that keeps "//" in a path from reading
                                        // as a host.
    std::uint32_t m_query_begin = npos; // The '?', npos when the query is null.
    std::uint32_t m_fragment_begin = npos; // The '#', npos when the fragment is null.
    std::uint16_t m_port = 0;
    bool m_has_port = false;
    bool m_opaque_path = false;
    bool m_special = false; // One of the special schemes.
    bool m_file = false;    // The scheme is "file".
    host_kind m_host_kind = host_kind::none;

    std::uint32_t path_end() const noexcept;
    std::uint32_t query_end() const noexcept;
};

// The basic URL parser; nullopt is failure. `input` is UTF-8; invalid sequences count as U+FFFD.
std::optional<url> parse(std::string_view input, url const* base = nullptr);

} // namespace url
