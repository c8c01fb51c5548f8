#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <url/url.hpp>

namespace url::detail {

// The special schemes and their default ports.
bool is_special_scheme(std::string_view scheme) noexcept;
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// The parser states; callers outside the parser only use the ones a state override may name.
enum class parser_state : std::uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    hostname,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Writes a URL's serialisation front to back, as the parser meets its components. Every component is
// appended at the end of the buffer, after the ones before it; a step that replaces a component the URL took
// from its base first cuts the buffer back to where that component starts, which is always its end.
class url_writer {
public:
    explicit url_writer(url& target) noexcept : m_url(target), m_href(target.m_href) {}

    // A URL that has only a scheme, for a state override to fill in one component.
    static url with_scheme(std::string_view scheme);

    std::string& buffer() noexcept { return m_href; }
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(m_href.size()); }
    std::string_view scheme() const noexcept { return m_url.scheme(); }
    bool is_special() const noexcept { return m_url.is_special(); }
    bool is_file() const noexcept { return m_url.m_file; }
    bool has_host() const noexcept { return m_url.m_host_kind != host_kind::none; }
    bool has_credentials_or_port() const noexcept;

    // The scheme is the buffer's text so far (already lower case); ends it with ':'.
    void end_scheme();
    void set_scheme(std::string_view scheme);
    void set_opaque_path() noexcept { m_url.m_opaque_path = true; }

    // Appends "//" when the URL has no host yet; the credentials and the host come after it.
    void begin_authority();
    // The username is what the buffer holds after "//"; the password, when there is one, goes after ':'.
    void end_username() noexcept { m_url.m_username_end = size(); }
    // Appends '@' when there were credentials; the host comes next.
    void end_credentials();
    // The host parser appends the host; this records where it lies. Cutting back to the host's start
    // before appending another one replaces it.
    void cut_to_host() { m_href.resize(m_url.m_host_begin); }
    void end_host(host_kind kind) noexcept;
    void set_port(std::optional<std::uint16_t> port);

    // The path is everything after the path's start, until a query or fragment begins.
    std::uint32_t path_begin() const noexcept { return m_url.m_path_begin; }
    std::string_view path() const noexcept { return m_url.pathname(); }
    void cut_to_path_start() { m_href.resize(m_url.m_path_begin); }
    void shorten_path();

    void begin_query();
    bool has_query() const noexcept { return m_url.m_query_begin != url::npos; }
    void drop_query();
    void begin_fragment();

    // Takes the base URL's components up to and including the given one: its scheme, credentials, host and
    // port, and with `query` its path and query too. The URL has base's scheme.
    enum class base_part : std::uint8_t { port, query };
    void copy_from_base(url const& base, base_part last);

    // The end of the serialiser: "/." before a path that would otherwise read as a host.
    void finish();

private:
    url& m_url;
    std::string& m_href;
};

// The basic URL parser into a new URL or, with a state override, into one that url_writer::with_scheme made
// (its query or fragment begun, for those states); false is failure.
bool basic_url_parse(std::string_view input, url const* base, url& result,
                     std::optional<parser_state> state_override);

// The host parser, appending the serialised host to `out`; nullopt is failure.
std::optional<host_kind> host_parse(std::string_view input, bool is_opaque, std::string& out);

// Domain to ASCII with beStrict false; nullopt is failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

} // namespace url::detail
