#pragma once

// The URL Pattern tokenizer and pattern parser: a pattern string into a part list, and the regular expression
// and normalised pattern string generated from that list. Canonicalisation comes in as the encoding callback.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <url/url_pattern.hpp>
#include <utility>
#include <vector>

namespace url::detail {

using u32 = std::u32string;
using u32_view = std::u32string_view;

// An unexpected pattern_error with the message.
std::unexpected<pattern_error> error(std::string message);

// UTF-8 to code points (ill-formed input first made well-formed) and back.
u32 to_code_points(std::string_view input);
std::string to_utf8(u32_view input);

// A valid name code point: ID_Start, '$' or '_' first; ID_Continue, '$', ZWNJ or ZWJ after.
bool is_valid_name_code_point(char32_t c, bool first);

enum class token_type : std::uint8_t {
    open,
    close,
    regexp,
    name,
    character,
    escaped_char,
    other_modifier,
    asterisk,
    end,
    invalid_char
};

struct token {
    token_type type;
    std::size_t index;
    u32 value;
};

enum class tokenize_policy : std::uint8_t { strict, lenient };

enum class part_type : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class part_modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

struct part {
    part_type type;
    u32 value;
    part_modifier modifier;
    u32 name;
    u32 prefix;
    u32 suffix;
};

struct pattern_options {
    std::optional<char32_t> delimiter;
    std::optional<char32_t> prefix;
    bool ignore_case = false;
};

inline pattern_options const default_options{};
inline pattern_options const hostname_options{U'.', std::nullopt, false};
inline pattern_options const pathname_options{U'/', U'/', false};

using encoding_callback = std::function<std::expected<u32, pattern_error>(u32_view)>;

inline constexpr u32_view full_wildcard_regexp_value = U".*";

// To tokenize: one token per pattern syntax element, and a final end token.
std::expected<std::vector<token>, pattern_error> tokenize(u32_view input, tokenize_policy policy);

// To escape a pattern string and to escape a regexp string.
u32 escape_a_pattern_string(u32_view input);
u32 escape_a_regexp_string(u32_view input);

// To parse a pattern string into a part list.
std::expected<std::vector<part>, pattern_error>
parse_a_pattern_string(u32_view input, pattern_options const& options, encoding_callback callback);

// To generate a regular expression and name list from a part list.
std::pair<u32, std::vector<u32>> generate_a_regular_expression_and_name_list(std::vector<part> const& parts,
                                                                             pattern_options const& options);

// To generate a pattern string from a part list.
u32 generate_a_pattern_string(std::vector<part> const& parts, pattern_options const& options);

} // namespace url::detail
