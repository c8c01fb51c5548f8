#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <url/url.hpp>
#include <utility>
#include <vector>

namespace url {

// The components of a URL pattern (or of a URL to match), each optional; `base_url` completes missing ones.
struct url_pattern_init {
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

// Why a pattern could not be built (invalid syntax, or a regular expression this library does not support).
struct pattern_error {
    std::string message;
};

// Options of a pattern; `ignore_case` makes pathname, search and hash case-insensitive.
struct url_pattern_options {
    bool ignore_case = false;
};

// One component's match: the component's input and its groups in pattern order (nullopt: did not take part).
struct url_pattern_component_result {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// The result of exec(): one entry per component, in URL order.
struct url_pattern_result {
    url_pattern_component_result protocol, username, password, hostname, port, pathname, search, hash;
};

// Constructor-string parser: a pattern string into its init (components the string does not give stay nullopt
// where the pattern string leaves them open).
std::expected<url_pattern_init, pattern_error> parse_constructor_string(std::string_view input);

struct url_pattern_component;

// A compiled URL pattern; regular-expression groups outside the supported subset are refused by create().
// A component made of fixed text, wildcards and named groups (with any modifiers) is matched in time linear
// in its input, with no limit. A component with a regexp group is matched by backtracking, at most 2000
// nested steps (hundreds of repeated groups) and 100000 + 200 per input code point steps in all; an input
// that needs more counts as no match rather than overflowing the stack or hanging.
class url_pattern {
public:
    static std::expected<url_pattern, pattern_error> create(url_pattern_init const& init,
                                                            url_pattern_options options = {});
    static std::expected<url_pattern, pattern_error>
    create(std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
           url_pattern_options options = {});

    bool test(url const& input) const; // Match against a parsed URL.
    std::optional<bool>
    test(std::string_view input,
         std::optional<std::string_view> base_url = std::nullopt) const; // nullopt: no parse.
    bool test(url_pattern_init const& input) const; // An init that does not process is no match.

    std::optional<url_pattern_result> exec(url const& input) const; // Groups of a match, nullopt on no match.
    std::optional<url_pattern_result> exec(url_pattern_init const& input) const; // Same for init input.

    std::string_view protocol() const noexcept; // The component pattern strings, as normalised by create().
    std::string_view username() const noexcept;
    std::string_view password() const noexcept;
    std::string_view hostname() const noexcept;
    std::string_view port() const noexcept;
    std::string_view pathname() const noexcept;
    std::string_view search() const noexcept;
    std::string_view hash() const noexcept;
    bool has_regexp_groups() const noexcept; // True when some component uses a (regexp) group.

    url_pattern(url_pattern const&);
    url_pattern(url_pattern&&) noexcept;
    url_pattern& operator=(url_pattern const&);
    url_pattern& operator=(url_pattern&&) noexcept;
    ~url_pattern();

private:
    url_pattern();
    std::vector<url_pattern_component> m_components; // protocol ... hash, in URL order.
};

} // namespace url
