#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <url/url.hpp>
#include <vector>

namespace url::detail {

// The special schemes and their default ports.
bool is_special_scheme(std::string_view scheme) noexcept;
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// A host as the host parser returns it: its kind and its serialisation. A null host has kind `none`.
struct host_value {
    host_kind kind = host_kind::none;
    std::string text;
};

// The URL record the parser works on; `url` is its serialised, read-only form.
struct url_record {
    std::string scheme;
    std::string username;
    std::string password;
    host_value host;
    std::optional<std::uint16_t> port;
    bool opaque_path = false;
    std::string opaque_path_text;
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool special = false;

    // Sets the scheme and caches whether it is special; the parser asks that for nearly every code point.
    void set_scheme(std::string value) {
        scheme = std::move(value);
        special = is_special_scheme(scheme);
    }
    bool is_special() const noexcept { return special; }
    bool includes_credentials() const noexcept { return !username.empty() || !password.empty(); }
};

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

// The basic URL parser over a record; false is failure. With a state override the record is modified in
// place and parsing starts (and returns) in that state.
bool basic_url_parse(std::string_view input, url_record const* base, url_record& url,
                     std::optional<parser_state> state_override);

// The host parser; nullopt is failure.
std::optional<host_value> host_parse(std::string_view input, bool is_opaque);

// Domain to ASCII with beStrict false; nullopt is failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// The path serialisation of a record.
std::string serialize_path(url_record const& record);

} // namespace url::detail

namespace url {

// Turns records into the read-only form and back.
struct url_builder {
    static url build(detail::url_record const& record);
    static detail::url_record record_of(url const& value);
};

} // namespace url
