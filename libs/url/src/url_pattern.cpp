// URL Pattern: the tokenizer, the pattern parser, the constructor-string parser, component canonicalisation
// through the URL parser, and matching through the regular-expression subset in pattern_regex.

#include "pattern_regex.hpp"
#include "percent_encode.hpp"
#include "unicode.hpp"
#include "url_record.hpp"

#include <array>
#include <functional>
#include <url/percent_encoding.hpp>
#include <url/url_pattern.hpp>

namespace url {

namespace {

using detail::parser_state;
using detail::pattern_regex;
using detail::url_record;

using u32 = std::u32string;
using u32_view = std::u32string_view;

std::unexpected<pattern_error> error(std::string message) {
    return std::unexpected(pattern_error{std::move(message)});
}

// UTF-8 to code points; the input is made well-formed first, so every sequence decodes.
u32 to_code_points(std::string_view input) {
    auto const text = utf8_decode_without_bom(input);
    u32 out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto const b = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        std::size_t length = 1;
        if (b < 0x80) {
            c = b;
        } else if (b < 0xE0) {
            c = b & 0x1F;
            length = 2;
        } else if (b < 0xF0) {
            c = b & 0x0F;
            length = 3;
        } else {
            c = b & 0x07;
            length = 4;
        }
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out += c;
        i += length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string to_utf8(u32_view input) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : input) {
        append_utf8(out, c);
    }
    return out;
}

constexpr bool is_ascii_digit(char32_t c) noexcept {
    return c >= '0' && c <= '9';
}

// A valid name code point: ID_Start, '$' or '_' first; ID_Continue, '$', ZWNJ or ZWJ after.
bool is_valid_name_code_point(char32_t c, bool first) {
    if (first) {
        return c == '$' || c == '_' || detail::is_id_start(c);
    }
    return c == '$' || c == 0x200C || c == 0x200D || detail::is_id_continue(c);
}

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

class tokenizer {
public:
    tokenizer(u32_view input, tokenize_policy policy) : m_input(input), m_policy(policy) {}

    // To tokenize: one token per pattern syntax element, and a final end token.
    std::expected<std::vector<token>, pattern_error> tokenize() {
        // 5. While tokenizer's index is less than tokenizer's input's code point length:
        while (m_index < m_input.size()) {
            // 5.1. Run seek and get the next code point given tokenizer and tokenizer's index.
            seek_and_get_next_code_point(m_index);
            char32_t const c = m_code_point;
            if (c == '*') {
                // 5.2. If tokenizer's code point is U+002A (*): add an asterisk token.
                add_token_with_default_position_and_length(token_type::asterisk);
                continue;
            }
            if (c == '+' || c == '?') {
                // 5.3. If it is U+002B (+) or U+003F (?): add an other-modifier token.
                add_token_with_default_position_and_length(token_type::other_modifier);
                continue;
            }
            if (c == '\\') {
                // 5.4. If it is U+005C (\): an escaped character, or an error at the end of input.
                if (m_index == m_input.size() - 1) {
                    if (auto r = process_tokenizing_error(m_next_index, m_index); !r) {
                        return std::unexpected(r.error());
                    }
                    continue;
                }
                std::size_t const escaped_index = m_next_index;
                get_next_code_point();
                add_token_with_default_length(token_type::escaped_char, m_next_index, escaped_index);
                continue;
            }
            if (c == '{') {
                // 5.5. If it is U+007B ({): add an open token.
                add_token_with_default_position_and_length(token_type::open);
                continue;
            }
            if (c == '}') {
                // 5.6. If it is U+007D (}): add a close token.
                add_token_with_default_position_and_length(token_type::close);
                continue;
            }
            if (c == ':') {
                // 5.7. If it is U+003A (:): a name of valid name code points.
                std::size_t name_position = m_next_index;
                std::size_t const name_start = name_position;
                while (name_position < m_input.size()) {
                    seek_and_get_next_code_point(name_position);
                    bool const first = name_position == name_start;
                    if (!is_valid_name_code_point(m_code_point, first)) {
                        break;
                    }
                    name_position = m_next_index;
                }
                if (name_position <= name_start) {
                    if (auto r = process_tokenizing_error(name_start, m_index); !r) {
                        return std::unexpected(r.error());
                    }
                    continue;
                }
                add_token_with_default_length(token_type::name, name_position, name_start);
                continue;
            }
            if (c == '(') {
                // 5.8. If it is U+0028 ((): a regexp group, balanced, ASCII only, with no capturing group.
                auto r = tokenize_regexp();
                if (!r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            // 5.9. Run add a token with default position and length given tokenizer and "char".
            add_token_with_default_position_and_length(token_type::character);
        }
        // 6. Run add a token with default length given tokenizer, "end", tokenizer's index, and tokenizer's
        // index.
        add_token_with_default_length(token_type::end, m_index, m_index);
        // 7. Return tokenizer's token list.
        return std::move(m_tokens);
    }

private:
    u32_view m_input;
    tokenize_policy m_policy;
    std::vector<token> m_tokens;
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;

    void get_next_code_point() {
        m_code_point = m_input[m_next_index];
        ++m_next_index;
    }

    void seek_and_get_next_code_point(std::size_t index) {
        m_next_index = index;
        get_next_code_point();
    }

    void add_token(token_type type, std::size_t next_position, std::size_t value_position,
                   std::size_t value_length) {
        m_tokens.push_back({type, m_index, u32(m_input.substr(value_position, value_length))});
        m_index = next_position;
    }

    void add_token_with_default_length(token_type type, std::size_t next_position,
                                       std::size_t value_position) {
        add_token(type, next_position, value_position, next_position - value_position);
    }

    void add_token_with_default_position_and_length(token_type type) {
        add_token_with_default_length(type, m_next_index, m_index);
    }

    // To process a tokenizing error: strict tokenizing fails, lenient tokenizing adds an invalid-char token.
    std::expected<void, pattern_error> process_tokenizing_error(std::size_t next_position,
                                                                std::size_t value_position) {
        if (m_policy == tokenize_policy::strict) {
            return error("invalid pattern syntax at index " + std::to_string(value_position));
        }
        add_token_with_default_length(token_type::invalid_char, next_position, value_position);
        return {};
    }

    std::expected<void, pattern_error> tokenize_regexp() {
        std::size_t depth = 1;
        std::size_t regexp_position = m_next_index;
        std::size_t const regexp_start = regexp_position;
        bool failed = false;
        while (regexp_position < m_input.size()) {
            seek_and_get_next_code_point(regexp_position);
            auto fail_here = [&]() -> std::expected<void, pattern_error> {
                failed = true;
                return process_tokenizing_error(regexp_start, m_index);
            };
            if (m_code_point > 0x7F) {
                // A regexp group may only hold ASCII.
                if (auto r = fail_here(); !r) {
                    return r;
                }
                break;
            }
            if (regexp_position == regexp_start && m_code_point == '?') {
                if (auto r = fail_here(); !r) {
                    return r;
                }
                break;
            }
            if (m_code_point == '\\') {
                if (regexp_position == m_input.size() - 1) {
                    if (auto r = fail_here(); !r) {
                        return r;
                    }
                    break;
                }
                get_next_code_point();
                if (m_code_point > 0x7F) {
                    if (auto r = fail_here(); !r) {
                        return r;
                    }
                    break;
                }
                regexp_position = m_next_index;
                continue;
            }
            if (m_code_point == ')') {
                --depth;
                if (depth == 0) {
                    regexp_position = m_next_index;
                    break;
                }
            } else if (m_code_point == '(') {
                // A nested group must be non-capturing or an assertion: '(' has to be followed by '?'.
                ++depth;
                if (regexp_position == m_input.size() - 1) {
                    if (auto r = fail_here(); !r) {
                        return r;
                    }
                    break;
                }
                std::size_t const temporary_position = m_next_index;
                get_next_code_point();
                if (m_code_point != '?') {
                    if (auto r = fail_here(); !r) {
                        return r;
                    }
                    break;
                }
                m_next_index = temporary_position;
            }
            regexp_position = m_next_index;
        }
        if (failed) {
            return {};
        }
        if (depth != 0) {
            return process_tokenizing_error(regexp_start, m_index);
        }
        std::size_t const regexp_length = regexp_position - regexp_start - 1;
        if (regexp_length == 0) {
            return process_tokenizing_error(regexp_start, m_index);
        }
        add_token(token_type::regexp, regexp_position, regexp_start, regexp_length);
        return {};
    }
};

std::expected<std::vector<token>, pattern_error> tokenize(u32_view input, tokenize_policy policy) {
    return tokenizer(input, policy).tokenize();
}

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

pattern_options const default_options{};
pattern_options const hostname_options{U'.', std::nullopt, false};
pattern_options const pathname_options{U'/', U'/', false};

using encoding_callback = std::function<std::expected<u32, pattern_error>(u32_view)>;

constexpr u32_view full_wildcard_regexp_value = U".*";

u32 escape_a_regexp_string(u32_view input) {
    u32 result;
    for (char32_t c : input) {
        if (u32_view(U".+*?^${}()[]|/\\").find(c) != u32_view::npos) {
            result += U'\\';
        }
        result += c;
    }
    return result;
}

u32 escape_a_pattern_string(u32_view input) {
    u32 result;
    for (char32_t c : input) {
        if (u32_view(U"+*?:{}()\\").find(c) != u32_view::npos) {
            result += U'\\';
        }
        result += c;
    }
    return result;
}

u32 generate_a_segment_wildcard_regexp(pattern_options const& options) {
    u32 result = U"[^";
    if (options.delimiter) {
        result += escape_a_regexp_string(u32(1, *options.delimiter));
    }
    result += U"]+?";
    return result;
}

u32_view convert_modifier_to_string(part_modifier modifier) {
    switch (modifier) {
    case part_modifier::zero_or_more:
        return U"*";
    case part_modifier::optional:
        return U"?";
    case part_modifier::one_or_more:
        return U"+";
    case part_modifier::none:
        break;
    }
    return U"";
}

class pattern_parser {
public:
    pattern_parser(std::vector<token> tokens, encoding_callback callback, pattern_options const& options)
        : m_tokens(std::move(tokens)), m_callback(std::move(callback)), m_options(options),
          m_segment_wildcard_regexp(generate_a_segment_wildcard_regexp(options)) {}

    // To parse a pattern string: fixed text, named groups, regexp groups and wildcards, with modifiers.
    std::expected<std::vector<part>, pattern_error> parse() {
        // 6. While parser's index is less than parser's token list's size:
        while (m_index < m_tokens.size()) {
            // 6.1-6.3. Consume an optional char, a name, and a regexp or wildcard.
            token const* char_token = try_to_consume_a_token(token_type::character);
            token const* name_token = try_to_consume_a_token(token_type::name);
            token const* regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
            // 6.4. If name token or regexp or wildcard token is not null: a part with the char as prefix.
            if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
                u32 prefix;
                if (char_token != nullptr) {
                    prefix = char_token->value;
                }
                if (!prefix.empty() && (!m_options.prefix || prefix != u32(1, *m_options.prefix))) {
                    m_pending_fixed_value += prefix;
                    prefix.clear();
                }
                if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r) {
                    return std::unexpected(r.error());
                }
                token const* modifier_token = try_to_consume_a_modifier_token();
                if (auto r = add_a_part(prefix, name_token, regexp_or_wildcard_token, U"", modifier_token);
                    !r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            // 6.5-6.7. A char or escaped char is fixed text.
            token const* fixed_token = char_token;
            if (fixed_token == nullptr) {
                fixed_token = try_to_consume_a_token(token_type::escaped_char);
            }
            if (fixed_token != nullptr) {
                m_pending_fixed_value += fixed_token->value;
                continue;
            }
            // 6.8-6.9. A '{' group: prefix, name, regexp or wildcard, suffix, '}' and a modifier.
            if (try_to_consume_a_token(token_type::open) != nullptr) {
                u32 const prefix = consume_text();
                name_token = try_to_consume_a_token(token_type::name);
                regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
                u32 const suffix = consume_text();
                if (auto r = consume_a_required_token(token_type::close); !r) {
                    return std::unexpected(r.error());
                }
                token const* modifier_token = try_to_consume_a_modifier_token();
                if (auto r = add_a_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
                    !r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            // 6.10. Run maybe add a part from the pending fixed value given parser.
            if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r) {
                return std::unexpected(r.error());
            }
            // 6.11. Run consume a required token given parser and "end".
            if (auto r = consume_a_required_token(token_type::end); !r) {
                return std::unexpected(r.error());
            }
        }
        // 7. Return parser's part list.
        return std::move(m_parts);
    }

private:
    std::vector<token> m_tokens;
    encoding_callback m_callback;
    pattern_options m_options;
    u32 m_segment_wildcard_regexp;
    std::vector<part> m_parts;
    u32 m_pending_fixed_value;
    std::size_t m_index = 0;
    std::size_t m_next_numeric_name = 0;

    token const* try_to_consume_a_token(token_type type) {
        token const& next = m_tokens[m_index];
        if (next.type != type) {
            return nullptr;
        }
        ++m_index;
        return &next;
    }

    token const* try_to_consume_a_modifier_token() {
        if (auto t = try_to_consume_a_token(token_type::other_modifier)) {
            return t;
        }
        return try_to_consume_a_token(token_type::asterisk);
    }

    token const* try_to_consume_a_regexp_or_wildcard_token(token const* name_token) {
        auto t = try_to_consume_a_token(token_type::regexp);
        if (name_token == nullptr && t == nullptr) {
            t = try_to_consume_a_token(token_type::asterisk);
        }
        return t;
    }

    std::expected<void, pattern_error> consume_a_required_token(token_type type) {
        if (try_to_consume_a_token(type) == nullptr) {
            return error("unexpected token at index " + std::to_string(m_tokens[m_index].index));
        }
        return {};
    }

    u32 consume_text() {
        u32 result;
        while (true) {
            auto t = try_to_consume_a_token(token_type::character);
            if (t == nullptr) {
                t = try_to_consume_a_token(token_type::escaped_char);
            }
            if (t == nullptr) {
                break;
            }
            result += t->value;
        }
        return result;
    }

    std::expected<void, pattern_error> maybe_add_a_part_from_the_pending_fixed_value() {
        if (m_pending_fixed_value.empty()) {
            return {};
        }
        auto encoded = m_callback(m_pending_fixed_value);
        if (!encoded) {
            return std::unexpected(encoded.error());
        }
        m_pending_fixed_value.clear();
        m_parts.push_back({part_type::fixed_text, std::move(*encoded), part_modifier::none, {}, {}, {}});
        return {};
    }

    bool is_a_duplicate_name(u32_view name) const {
        for (auto const& p : m_parts) {
            if (p.name == name) {
                return true;
            }
        }
        return false;
    }

    std::expected<void, pattern_error> add_a_part(u32 const& prefix, token const* name_token,
                                                  token const* regexp_or_wildcard_token, u32 const& suffix,
                                                  token const* modifier_token) {
        // 1-2. Let modifier be the modifier the token names, or "none".
        part_modifier modifier = part_modifier::none;
        if (modifier_token != nullptr) {
            if (modifier_token->value == U"?") {
                modifier = part_modifier::optional;
            } else if (modifier_token->value == U"*") {
                modifier = part_modifier::zero_or_more;
            } else if (modifier_token->value == U"+") {
                modifier = part_modifier::one_or_more;
            }
        }
        // 3. If name token and regexp or wildcard token are null and modifier is "none": the prefix is fixed
        // text.
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == part_modifier::none) {
            m_pending_fixed_value += prefix;
            return {};
        }
        // 4. Run maybe add a part from the pending fixed value given parser.
        if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r) {
            return r;
        }
        // 5. If name token and regexp or wildcard token are null: a fixed-text part with a modifier.
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
            if (prefix.empty()) {
                return {};
            }
            auto encoded = m_callback(prefix);
            if (!encoded) {
                return std::unexpected(encoded.error());
            }
            m_parts.push_back({part_type::fixed_text, std::move(*encoded), modifier, {}, {}, {}});
            return {};
        }
        // 6-7. Let regexp value be the segment wildcard, the full wildcard, or the regexp token's value.
        u32 regexp_value;
        if (regexp_or_wildcard_token == nullptr) {
            regexp_value = m_segment_wildcard_regexp;
        } else if (regexp_or_wildcard_token->type == token_type::asterisk) {
            regexp_value = full_wildcard_regexp_value;
        } else {
            regexp_value = regexp_or_wildcard_token->value;
        }
        // 8-9. Let type be "regexp", or a wildcard type when the regexp value is one of the wildcards.
        part_type type = part_type::regexp;
        if (regexp_value == m_segment_wildcard_regexp) {
            type = part_type::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard_regexp_value) {
            type = part_type::full_wildcard;
            regexp_value.clear();
        }
        // 10-11. Let name be the name token's value, or the next numeric name.
        u32 name;
        if (name_token != nullptr) {
            name = name_token->value;
        } else if (regexp_or_wildcard_token != nullptr) {
            for (char c : std::to_string(m_next_numeric_name)) {
                name += static_cast<char32_t>(c);
            }
            ++m_next_numeric_name;
        }
        // 12. If the result of running is a duplicate name given parser and name is true, then throw a
        // TypeError.
        if (is_a_duplicate_name(name)) {
            return error("duplicate group name '" + to_utf8(name) + "'");
        }
        // 13-14. Encode the prefix and the suffix.
        auto encoded_prefix = m_callback(prefix);
        if (!encoded_prefix) {
            return std::unexpected(encoded_prefix.error());
        }
        auto encoded_suffix = m_callback(suffix);
        if (!encoded_suffix) {
            return std::unexpected(encoded_suffix.error());
        }
        // 15-16. Append the part.
        m_parts.push_back({type, std::move(regexp_value), modifier, std::move(name),
                           std::move(*encoded_prefix), std::move(*encoded_suffix)});
        return {};
    }
};

std::expected<std::vector<part>, pattern_error>
parse_a_pattern_string(u32_view input, pattern_options const& options, encoding_callback callback) {
    auto tokens = tokenize(input, tokenize_policy::strict);
    if (!tokens) {
        return std::unexpected(tokens.error());
    }
    return pattern_parser(std::move(*tokens), std::move(callback), options).parse();
}

// To generate a regular expression and name list.
std::pair<u32, std::vector<u32>> generate_a_regular_expression_and_name_list(std::vector<part> const& parts,
                                                                             pattern_options const& options) {
    u32 result = U"^";
    std::vector<u32> names;
    u32 const segment_wildcard = generate_a_segment_wildcard_regexp(options);
    for (auto const& p : parts) {
        if (p.type == part_type::fixed_text) {
            if (p.modifier == part_modifier::none) {
                result += escape_a_regexp_string(p.value);
            } else {
                result += U"(?:" + escape_a_regexp_string(p.value) + U")";
                result += convert_modifier_to_string(p.modifier);
            }
            continue;
        }
        names.push_back(p.name);
        u32 regexp_value = p.value;
        if (p.type == part_type::segment_wildcard) {
            regexp_value = segment_wildcard;
        } else if (p.type == part_type::full_wildcard) {
            regexp_value = full_wildcard_regexp_value;
        }
        auto const modifier = convert_modifier_to_string(p.modifier);
        if (p.prefix.empty() && p.suffix.empty()) {
            if (p.modifier == part_modifier::none || p.modifier == part_modifier::optional) {
                result += U"(" + regexp_value + U")";
                result += modifier;
            } else {
                result += U"((?:" + regexp_value + U")";
                result += modifier;
                result += U")";
            }
            continue;
        }
        if (p.modifier == part_modifier::none || p.modifier == part_modifier::optional) {
            result += U"(?:" + escape_a_regexp_string(p.prefix) + U"(" + regexp_value + U")" +
                      escape_a_regexp_string(p.suffix) + U")";
            result += modifier;
            continue;
        }
        result += U"(?:" + escape_a_regexp_string(p.prefix) + U"((?:" + regexp_value + U")(?:" +
                  escape_a_regexp_string(p.suffix) + escape_a_regexp_string(p.prefix) + U"(?:" +
                  regexp_value + U"))*)" + escape_a_regexp_string(p.suffix) + U")";
        if (p.modifier == part_modifier::zero_or_more) {
            result += U"?";
        }
    }
    result += U"$";
    return {std::move(result), std::move(names)};
}

// To generate a pattern string: the normalised pattern text of a part list.
u32 generate_a_pattern_string(std::vector<part> const& parts, pattern_options const& options) {
    u32 result;
    u32 const segment_wildcard = generate_a_segment_wildcard_regexp(options);
    for (std::size_t index = 0; index < parts.size(); ++index) {
        part const& p = parts[index];
        part const* previous = index > 0 ? &parts[index - 1] : nullptr;
        part const* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (p.type == part_type::fixed_text) {
            if (p.modifier == part_modifier::none) {
                result += escape_a_pattern_string(p.value);
                continue;
            }
            result += U"{" + escape_a_pattern_string(p.value) + U"}";
            result += convert_modifier_to_string(p.modifier);
            continue;
        }
        bool const custom_name = p.name.empty() || !is_ascii_digit(p.name[0]);
        bool needs_grouping = !p.suffix.empty() ||
                              (!p.prefix.empty() && (!options.prefix || p.prefix != u32(1, *options.prefix)));
        if (!needs_grouping && custom_name && p.type == part_type::segment_wildcard &&
            p.modifier == part_modifier::none && next != nullptr && next->prefix.empty() &&
            next->suffix.empty()) {
            if (next->type == part_type::fixed_text) {
                if (!next->value.empty() && is_valid_name_code_point(next->value[0], false)) {
                    needs_grouping = true;
                }
            } else if (!next->name.empty() && is_ascii_digit(next->name[0])) {
                needs_grouping = true;
            }
        }
        if (!needs_grouping && p.prefix.empty() && previous != nullptr &&
            previous->type == part_type::fixed_text && !previous->value.empty() && options.prefix &&
            previous->value.back() == *options.prefix) {
            needs_grouping = true;
        }
        if (needs_grouping) {
            result += U"{";
        }
        result += escape_a_pattern_string(p.prefix);
        if (custom_name) {
            result += U":" + p.name;
        }
        if (p.type == part_type::regexp) {
            result += U"(" + p.value + U")";
        } else if (p.type == part_type::segment_wildcard && !custom_name) {
            result += U"(" + segment_wildcard + U")";
        } else if (p.type == part_type::full_wildcard) {
            if (!custom_name &&
                (previous == nullptr || previous->type == part_type::fixed_text ||
                 previous->modifier != part_modifier::none || needs_grouping || !p.prefix.empty())) {
                result += U"*";
            } else {
                result += U"(" + u32(full_wildcard_regexp_value) + U")";
            }
        }
        if (p.type == part_type::segment_wildcard && custom_name && !p.suffix.empty() &&
            is_valid_name_code_point(p.suffix[0], false)) {
            result += U"\\";
        }
        result += escape_a_pattern_string(p.suffix);
        if (needs_grouping) {
            result += U"}";
        }
        result += convert_modifier_to_string(p.modifier);
    }
    return result;
}

} // namespace

// A compiled component: its pattern string, its matcher and its group names.
struct url_pattern_component {
    std::string pattern_string;
    pattern_regex regex;
    std::vector<std::string> group_names;
    bool has_regexp_groups = false;
};

namespace {

// To compile a component.
std::expected<url_pattern_component, pattern_error>
compile_a_component(u32_view input, encoding_callback callback, pattern_options const& options) {
    // 1. Let part list be the result of running parse a pattern string given input, options, and encoding
    // callback.
    auto parts = parse_a_pattern_string(input, options, std::move(callback));
    if (!parts) {
        return std::unexpected(parts.error());
    }
    // 2. Let (regular expression string, name list) be the result of running generate a regular expression
    // and name list given part list and options.
    auto [regexp_string, names] = generate_a_regular_expression_and_name_list(*parts, options);
    // 3-5. Compile the regular expression with the 'v' flag, and 'i' with ignore case; failure is an error.
    // The supported subset of regular expressions is smaller than ECMAScript's; what it cannot match exactly
    // is an error too.
    auto regex = pattern_regex::compile(regexp_string, options.ignore_case);
    if (!regex) {
        // Long expressions are cut in the message; the reason is what matters.
        auto shown = to_utf8(regexp_string);
        if (shown.size() > 200) {
            shown = shown.substr(0, 200) + "...";
        }
        return error("unsupported or invalid regular expression /" + shown + "/: " + regex.error());
    }
    // 6. Let pattern string be the result of running generate a pattern string given part list and options.
    url_pattern_component component{
        to_utf8(generate_a_pattern_string(*parts, options)), std::move(*regex), {}, false};
    for (auto const& name : names) {
        component.group_names.push_back(to_utf8(name));
    }
    // 7-8. Let has regexp groups be whether some part is of type "regexp".
    for (auto const& p : *parts) {
        if (p.type == part_type::regexp) {
            component.has_regexp_groups = true;
        }
    }
    return component;
}

using canonicalizer = std::expected<std::string, pattern_error> (*)(std::string_view);

std::expected<std::string, pattern_error> canonicalize_a_protocol(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    auto const parsed = parse(std::string(value) + "://dummy.test");
    if (!parsed) {
        return error("invalid protocol '" + std::string(value) + "'");
    }
    return std::string(parsed->scheme());
}

std::expected<std::string, pattern_error> canonicalize_a_username(std::string_view value) {
    std::string out;
    detail::utf8_percent_encode(out, value, detail::encode_set::userinfo);
    return out;
}

std::expected<std::string, pattern_error> canonicalize_a_password(std::string_view value) {
    return canonicalize_a_username(value);
}

// Hostnames are canonicalised as a special URL's host unless a non-special protocol is given, so a pattern
// hostname is a domain (lower-cased, IDNA-converted) in the common case of no protocol.
std::expected<std::string, pattern_error>
canonicalize_a_hostname_for(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) {
        return std::string();
    }
    url_record dummy;
    dummy.set_scheme(protocol && !protocol->empty() ? std::string(*protocol) : std::string("https"));
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::hostname)) {
        return error("invalid hostname '" + std::string(value) + "'");
    }
    return dummy.host.text;
}

std::expected<std::string, pattern_error> canonicalize_a_hostname(std::string_view value) {
    return canonicalize_a_hostname_for(value, std::nullopt);
}

std::expected<std::string, pattern_error> canonicalize_an_ipv6_hostname(std::string_view value) {
    std::string result;
    for (char c : value) {
        if (!detail::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
            return error("invalid IPv6 hostname '" + std::string(value) + "'");
        }
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

std::expected<std::string, pattern_error> canonicalize_a_port_for(std::string_view value,
                                                                  std::optional<std::string_view> protocol) {
    if (value.empty()) {
        return std::string();
    }
    url_record dummy;
    if (protocol) {
        dummy.set_scheme(std::string(*protocol));
    }
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::port)) {
        return error("invalid port '" + std::string(value) + "'");
    }
    return dummy.port ? std::to_string(*dummy.port) : std::string();
}

std::expected<std::string, pattern_error> canonicalize_a_port(std::string_view value) {
    return canonicalize_a_port_for(value, std::nullopt);
}

std::expected<std::string, pattern_error> canonicalize_a_pathname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    bool const leading_slash = value.front() == '/';
    std::string const modified = (leading_slash ? std::string() : std::string("/-")) + std::string(value);
    url_record dummy;
    if (!detail::basic_url_parse(modified, nullptr, dummy, parser_state::path_start)) {
        return error("invalid pathname '" + std::string(value) + "'");
    }
    auto result = detail::serialize_path(dummy);
    if (!leading_slash) {
        result.erase(0, 2);
    }
    return result;
}

std::expected<std::string, pattern_error> canonicalize_an_opaque_pathname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    url_record dummy;
    dummy.opaque_path = true;
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::opaque_path)) {
        return error("invalid pathname '" + std::string(value) + "'");
    }
    return dummy.opaque_path_text;
}

std::expected<std::string, pattern_error> canonicalize_a_search(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    url_record dummy;
    dummy.query.emplace();
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::query)) {
        return error("invalid search '" + std::string(value) + "'");
    }
    return *dummy.query;
}

std::expected<std::string, pattern_error> canonicalize_a_hash(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    url_record dummy;
    dummy.fragment.emplace();
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::fragment)) {
        return error("invalid hash '" + std::string(value) + "'");
    }
    return *dummy.fragment;
}

encoding_callback code_point_callback(canonicalizer canonicalize) {
    return [canonicalize](u32_view value) -> std::expected<u32, pattern_error> {
        auto result = canonicalize(to_utf8(value));
        if (!result) {
            return std::unexpected(result.error());
        }
        return to_code_points(*result);
    };
}

std::expected<url_pattern_component, pattern_error>
compile(std::string_view input, canonicalizer canonicalize, pattern_options const& options) {
    return compile_a_component(to_code_points(input), code_point_callback(canonicalize), options);
}

std::optional<url_pattern_component_result> exec_component(url_pattern_component const& component,
                                                           std::string_view input) {
    auto const code_points = to_code_points(input);
    auto const exec_result = component.regex.exec(code_points);
    // An input too deep for the matcher to decide is reported as no match: for an allow-list that is the safe
    // answer, and the alternative is a stack overflow.
    if (!exec_result || !*exec_result) {
        return std::nullopt;
    }
    auto const& captures = *exec_result;
    url_pattern_component_result result;
    result.input = std::string(input);
    for (std::size_t i = 0; i < component.group_names.size(); ++i) {
        auto const& capture = (*captures)[i + 1];
        std::optional<std::string> value;
        if (capture) {
            value = to_utf8(u32_view(code_points).substr(capture->first, capture->second - capture->first));
        }
        result.groups.emplace_back(component.group_names[i], std::move(value));
    }
    return result;
}

bool component_matches(url_pattern_component const& component, std::string_view input) {
    auto const exec_result = component.regex.exec(to_code_points(input));
    return exec_result && exec_result->has_value();
}

// The special schemes in the order the standard lists them.
constexpr std::array<std::string_view, 6> special_schemes = {"ftp", "file", "http", "https", "ws", "wss"};

bool protocol_component_matches_a_special_scheme(url_pattern_component const& protocol) {
    for (auto scheme : special_schemes) {
        if (component_matches(protocol, scheme)) {
            return true;
        }
    }
    return false;
}

enum class string_state : std::uint8_t {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
};

class constructor_string_parser {
public:
    explicit constructor_string_parser(u32_view input) : m_input(input) {}

    std::expected<url_pattern_init, pattern_error> parse() {
        // 1-2. Tokenize leniently.
        auto tokens = tokenize(m_input, tokenize_policy::lenient);
        if (!tokens) {
            return std::unexpected(tokens.error());
        }
        m_tokens = std::move(*tokens);
        // 3. While parser's token index is less than parser's token list size:
        while (m_token_index < m_tokens.size()) {
            // 3.1. Set parser's token increment to 1.
            m_token_increment = 1;
            // 3.2. If parser's token list[parser's token index]'s type is "end":
            if (m_tokens[m_token_index].type == token_type::end) {
                if (m_state == string_state::init) {
                    // 3.2.1. If parser's state is "init": the whole string is a relative pattern.
                    rewind();
                    if (is_a_hash_prefix()) {
                        change_state(string_state::hash, 1);
                    } else if (is_a_search_prefix()) {
                        change_state(string_state::search, 1);
                    } else {
                        change_state(string_state::pathname, 0);
                    }
                    m_token_index += m_token_increment;
                    continue;
                }
                if (m_state == string_state::authority) {
                    // 3.2.2. If parser's state is "authority": what was read is the hostname.
                    rewind_and_set_state(string_state::hostname);
                    m_token_index += m_token_increment;
                    continue;
                }
                // 3.2.3. Run change state given parser, "done" and 0, and break.
                change_state(string_state::done, 0);
                break;
            }
            // 3.3. If the result of running is a group open given parser is true: increment the group depth.
            if (is_a_group_open()) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            // 3.4. If parser's group depth is greater than 0: only a group close counts.
            if (m_group_depth > 0) {
                if (is_a_group_close()) {
                    --m_group_depth;
                } else {
                    m_token_index += m_token_increment;
                    continue;
                }
            }
            // 3.5. Switch on parser's state.
            switch (m_state) {
            case string_state::init:
                // "init": a protocol suffix means everything so far was the protocol.
                if (is_a_protocol_suffix()) {
                    rewind_and_set_state(string_state::protocol);
                }
                break;
            case string_state::protocol:
                // "protocol": at its suffix, decide between an authority and a path.
                if (is_a_protocol_suffix()) {
                    if (auto r = compute_protocol_matches_a_special_scheme_flag(); !r) {
                        return std::unexpected(r.error());
                    }
                    string_state next_state = string_state::pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next_state = string_state::authority;
                        skip = 3;
                    } else if (m_protocol_matches_a_special_scheme) {
                        next_state = string_state::authority;
                    }
                    change_state(next_state, skip);
                }
                break;
            case string_state::authority:
                // "authority": an '@' means there is identity; a path, search or hash start ends the
                // hostname.
                if (is_an_identity_terminator()) {
                    rewind_and_set_state(string_state::username);
                } else if (is_a_pathname_start() || is_a_search_prefix() || is_a_hash_prefix()) {
                    rewind_and_set_state(string_state::hostname);
                }
                break;
            case string_state::username:
                // "username": ':' starts the password, '@' the hostname.
                if (is_a_password_prefix()) {
                    change_state(string_state::password, 1);
                } else if (is_an_identity_terminator()) {
                    change_state(string_state::hostname, 1);
                }
                break;
            case string_state::password:
                // "password": '@' starts the hostname.
                if (is_an_identity_terminator()) {
                    change_state(string_state::hostname, 1);
                }
                break;
            case string_state::hostname:
                // "hostname": track IPv6 brackets; ':' outside them starts the port.
                if (is_an_ipv6_open()) {
                    ++m_hostname_ipv6_bracket_depth;
                } else if (is_an_ipv6_close()) {
                    --m_hostname_ipv6_bracket_depth;
                } else if (is_a_port_prefix() && m_hostname_ipv6_bracket_depth == 0) {
                    change_state(string_state::port, 1);
                } else if (is_a_pathname_start()) {
                    change_state(string_state::pathname, 0);
                } else if (is_a_search_prefix()) {
                    change_state(string_state::search, 1);
                } else if (is_a_hash_prefix()) {
                    change_state(string_state::hash, 1);
                }
                break;
            case string_state::port:
                // "port": a path, search or hash start ends it.
                if (is_a_pathname_start()) {
                    change_state(string_state::pathname, 0);
                } else if (is_a_search_prefix()) {
                    change_state(string_state::search, 1);
                } else if (is_a_hash_prefix()) {
                    change_state(string_state::hash, 1);
                }
                break;
            case string_state::pathname:
                // "pathname": a search or hash start ends it.
                if (is_a_search_prefix()) {
                    change_state(string_state::search, 1);
                } else if (is_a_hash_prefix()) {
                    change_state(string_state::hash, 1);
                }
                break;
            case string_state::search:
                // "search": a hash start ends it.
                if (is_a_hash_prefix()) {
                    change_state(string_state::hash, 1);
                }
                break;
            case string_state::hash:
                // "hash": runs to the end.
                break;
            case string_state::done:
                // "done": never reached inside the loop.
                break;
            }
            // 3.6. Increment parser's token index by parser's token increment.
            m_token_index += m_token_increment;
        }
        // 4. If parser's result contains "hostname" and not "port", then set parser's result["port"] to "".
        if (m_result.hostname && !m_result.port) {
            m_result.port = "";
        }
        // 5. Return parser's result.
        return m_result;
    }

private:
    u32_view m_input;
    std::vector<token> m_tokens;
    url_pattern_init m_result;
    std::size_t m_component_start = 0;
    std::size_t m_token_index = 0;
    std::size_t m_token_increment = 1;
    std::size_t m_group_depth = 0;
    std::ptrdiff_t m_hostname_ipv6_bracket_depth = 0;
    bool m_protocol_matches_a_special_scheme = false;
    string_state m_state = string_state::init;

    std::optional<std::string>* component_of(string_state state) {
        switch (state) {
        case string_state::protocol:
            return &m_result.protocol;
        case string_state::username:
            return &m_result.username;
        case string_state::password:
            return &m_result.password;
        case string_state::hostname:
            return &m_result.hostname;
        case string_state::port:
            return &m_result.port;
        case string_state::pathname:
            return &m_result.pathname;
        case string_state::search:
            return &m_result.search;
        case string_state::hash:
            return &m_result.hash;
        default:
            return nullptr;
        }
    }

    static bool one_of(string_state s, std::initializer_list<string_state> states) {
        for (auto candidate : states) {
            if (s == candidate) {
                return true;
            }
        }
        return false;
    }

    // To change state: store the component just read, fill in the ones it skipped, and move on.
    void change_state(string_state new_state, std::size_t skip) {
        using enum string_state;
        // 1. If parser's state is not "init", not "authority", and not "done", then set parser's
        // result[parser's state] to the result of running make a component string given parser.
        if (auto* component = component_of(m_state)) {
            *component = make_a_component_string();
        }
        // 2. If parser's state is not "init" and new state is not "done":
        if (m_state != init && new_state != done) {
            // 2.1. A hostname skipped between an authority and a later component is empty.
            if (one_of(m_state, {protocol, authority, username, password}) &&
                one_of(new_state, {port, pathname, search, hash}) && !m_result.hostname) {
                m_result.hostname = "";
            }
            // 2.2. A pathname skipped before a search or hash is "/" for special schemes, "" otherwise.
            if (one_of(m_state, {protocol, authority, username, password, hostname, port}) &&
                one_of(new_state, {search, hash}) && !m_result.pathname) {
                m_result.pathname = m_protocol_matches_a_special_scheme ? "/" : "";
            }
            // 2.3. A search skipped before a hash is empty.
            if (one_of(m_state, {protocol, authority, username, password, hostname, port, pathname}) &&
                new_state == hash && !m_result.search) {
                m_result.search = "";
            }
        }
        // 3-6. Set the state, skip the separator tokens, start the next component there.
        m_state = new_state;
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    void rewind() {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }

    void rewind_and_set_state(string_state state) {
        rewind();
        m_state = state;
    }

    token const& get_a_safe_token(std::size_t index) const {
        if (index < m_tokens.size()) {
            return m_tokens[index];
        }
        return m_tokens.back();
    }

    bool is_a_non_special_pattern_char(std::size_t index, char32_t value) const {
        token const& t = get_a_safe_token(index);
        if (t.value.size() != 1 || t.value[0] != value) {
            return false;
        }
        return t.type == token_type::character || t.type == token_type::escaped_char ||
               t.type == token_type::invalid_char;
    }

    bool is_a_protocol_suffix() const { return is_a_non_special_pattern_char(m_token_index, ':'); }
    bool next_is_authority_slashes() const {
        return is_a_non_special_pattern_char(m_token_index + 1, '/') &&
               is_a_non_special_pattern_char(m_token_index + 2, '/');
    }
    bool is_an_identity_terminator() const { return is_a_non_special_pattern_char(m_token_index, '@'); }
    bool is_a_password_prefix() const { return is_a_non_special_pattern_char(m_token_index, ':'); }
    bool is_a_port_prefix() const { return is_a_non_special_pattern_char(m_token_index, ':'); }
    bool is_a_pathname_start() const { return is_a_non_special_pattern_char(m_token_index, '/'); }
    bool is_a_hash_prefix() const { return is_a_non_special_pattern_char(m_token_index, '#'); }
    bool is_a_group_open() const { return m_tokens[m_token_index].type == token_type::open; }
    bool is_a_group_close() const { return m_tokens[m_token_index].type == token_type::close; }
    bool is_an_ipv6_open() const { return is_a_non_special_pattern_char(m_token_index, '['); }
    bool is_an_ipv6_close() const { return is_a_non_special_pattern_char(m_token_index, ']'); }

    // A '?' is a search prefix unless it is a modifier: after a name, regexp, close or asterisk token.
    bool is_a_search_prefix() const {
        if (is_a_non_special_pattern_char(m_token_index, '?')) {
            return true;
        }
        if (m_tokens[m_token_index].value != U"?") {
            return false;
        }
        if (m_token_index == 0) {
            return true;
        }
        token const& previous = get_a_safe_token(m_token_index - 1);
        return previous.type != token_type::name && previous.type != token_type::regexp &&
               previous.type != token_type::close && previous.type != token_type::asterisk;
    }

    std::string make_a_component_string() const {
        token const& t = m_tokens[m_token_index];
        token const& start = get_a_safe_token(m_component_start);
        return to_utf8(m_input.substr(start.index, t.index - start.index));
    }

    std::expected<void, pattern_error> compute_protocol_matches_a_special_scheme_flag() {
        auto component = compile(make_a_component_string(), canonicalize_a_protocol, default_options);
        if (!component) {
            return std::unexpected(component.error());
        }
        m_protocol_matches_a_special_scheme = protocol_component_matches_a_special_scheme(*component);
        return {};
    }
};

enum class init_type : std::uint8_t { pattern, url };

std::string process_a_base_url_string(std::string_view input, init_type type) {
    if (type != init_type::pattern) {
        return std::string(input);
    }
    return to_utf8(escape_a_pattern_string(to_code_points(input)));
}

bool is_an_absolute_pathname(std::string_view input, init_type type) {
    if (input.empty()) {
        return false;
    }
    if (input[0] == '/') {
        return true;
    }
    if (type == init_type::url) {
        return false;
    }
    if (input.size() < 2) {
        return false;
    }
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

using string_result = std::expected<std::string, pattern_error>;

string_result process_protocol_for_init(std::string_view value, init_type type) {
    std::string_view stripped = value;
    if (stripped.ends_with(':')) {
        stripped.remove_suffix(1);
    }
    if (type == init_type::pattern) {
        return std::string(stripped);
    }
    return canonicalize_a_protocol(stripped);
}

string_result process_pathname_for_init(std::string_view value, std::string_view protocol, init_type type) {
    if (type == init_type::pattern) {
        return std::string(value);
    }
    if (protocol.empty() || detail::is_special_scheme(protocol)) {
        return canonicalize_a_pathname(value);
    }
    return canonicalize_an_opaque_pathname(value);
}

// To process a URLPatternInit; components start as the given values (empty for "url", absent for "pattern").
std::expected<url_pattern_init, pattern_error> process_a_url_pattern_init(url_pattern_init const& init,
                                                                          init_type type) {
    // 1-2. Let result be the result of creating a new URLPatternInit, with the given starting values.
    url_pattern_init result;
    if (type == init_type::url) {
        result = url_pattern_init{"", "", "", "", "", "", "", "", std::nullopt};
    }
    // 3-4. If init["baseURL"] exists: parse it, and take the components the init does not override from it.
    std::optional<url> base_url;
    if (init.base_url) {
        base_url = parse(*init.base_url);
        if (!base_url) {
            return error("invalid base URL '" + *init.base_url + "'");
        }
        auto const& b = *base_url;
        if (!init.protocol) {
            result.protocol = process_a_base_url_string(b.scheme(), type);
        }
        if (type != init_type::pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
            result.username = process_a_base_url_string(b.username(), type);
        }
        if (type != init_type::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password) {
            result.password = process_a_base_url_string(b.password(), type);
        }
        if (!init.protocol && !init.hostname) {
            result.hostname = process_a_base_url_string(b.host(), type);
        }
        if (!init.protocol && !init.hostname && !init.port) {
            result.port = b.port() ? std::to_string(*b.port()) : std::string();
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = process_a_base_url_string(b.pathname(), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            result.search = process_a_base_url_string(b.query().value_or(""), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
            result.hash = process_a_base_url_string(b.fragment().value_or(""), type);
        }
    }
    // 5. If init["protocol"] exists, process it.
    if (init.protocol) {
        auto v = process_protocol_for_init(*init.protocol, type);
        if (!v) {
            return std::unexpected(v.error());
        }
        result.protocol = std::move(*v);
    }
    // 6-7. Username and password.
    if (init.username) {
        auto v = type == init_type::pattern ? string_result(*init.username)
                                            : canonicalize_a_username(*init.username);
        if (!v) {
            return std::unexpected(v.error());
        }
        result.username = std::move(*v);
    }
    if (init.password) {
        auto v = type == init_type::pattern ? string_result(*init.password)
                                            : canonicalize_a_password(*init.password);
        if (!v) {
            return std::unexpected(v.error());
        }
        result.password = std::move(*v);
    }
    std::string_view const protocol_value =
        result.protocol ? std::string_view(*result.protocol) : std::string_view();
    // 8. Hostname, canonicalised for the protocol.
    if (init.hostname) {
        auto v = type == init_type::pattern ? string_result(*init.hostname)
                                            : canonicalize_a_hostname_for(*init.hostname, protocol_value);
        if (!v) {
            return std::unexpected(v.error());
        }
        result.hostname = std::move(*v);
    }
    // 9. Port, canonicalised for the protocol.
    if (init.port) {
        auto v = type == init_type::pattern ? string_result(*init.port)
                                            : canonicalize_a_port_for(*init.port, protocol_value);
        if (!v) {
            return std::unexpected(v.error());
        }
        result.port = std::move(*v);
    }
    // 10. Pathname: a relative pathname is resolved against the base URL's path first.
    if (init.pathname) {
        std::string pathname = *init.pathname;
        if (base_url && !base_url->has_opaque_path() && !is_an_absolute_pathname(pathname, type)) {
            auto const base_path = process_a_base_url_string(base_url->pathname(), type);
            auto const slash = base_path.rfind('/');
            if (slash != std::string::npos) {
                pathname = base_path.substr(0, slash + 1) + pathname;
            }
        }
        auto v = process_pathname_for_init(pathname, protocol_value, type);
        if (!v) {
            return std::unexpected(v.error());
        }
        result.pathname = std::move(*v);
    }
    // 11. Search, without a leading '?'.
    if (init.search) {
        std::string_view stripped = *init.search;
        if (stripped.starts_with('?')) {
            stripped.remove_prefix(1);
        }
        auto v = type == init_type::pattern ? string_result(std::string(stripped))
                                            : canonicalize_a_search(stripped);
        if (!v) {
            return std::unexpected(v.error());
        }
        result.search = std::move(*v);
    }
    // 12. Hash, without a leading '#'.
    if (init.hash) {
        std::string_view stripped = *init.hash;
        if (stripped.starts_with('#')) {
            stripped.remove_prefix(1);
        }
        auto v =
            type == init_type::pattern ? string_result(std::string(stripped)) : canonicalize_a_hash(stripped);
        if (!v) {
            return std::unexpected(v.error());
        }
        result.hash = std::move(*v);
    }
    // 13. Return result.
    return result;
}

bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
    if (input.size() < 2) {
        return false;
    }
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

} // namespace

std::expected<url_pattern_init, pattern_error> parse_constructor_string(std::string_view input) {
    auto const code_points = to_code_points(input);
    return constructor_string_parser(code_points).parse();
}

url_pattern::url_pattern() = default;
url_pattern::url_pattern(url_pattern const&) = default;
url_pattern::url_pattern(url_pattern&&) noexcept = default;
url_pattern& url_pattern::operator=(url_pattern const&) = default;
url_pattern& url_pattern::operator=(url_pattern&&) noexcept = default;
url_pattern::~url_pattern() = default;

std::expected<url_pattern, pattern_error> url_pattern::create(std::string_view input,
                                                              std::optional<std::string_view> base_url,
                                                              url_pattern_options options) {
    // 2. If input is a string: parse it as a constructor string; it needs a protocol or a base URL.
    auto init = parse_constructor_string(input);
    if (!init) {
        return std::unexpected(init.error());
    }
    if (!base_url && !init->protocol) {
        return error("a relative pattern string needs a base URL");
    }
    if (base_url) {
        init->base_url = std::string(*base_url);
    }
    return create(*init, options);
}

std::expected<url_pattern, pattern_error> url_pattern::create(url_pattern_init const& init,
                                                              url_pattern_options options) {
    // 4. Let processedInit be the result of process a URLPatternInit given init and "pattern".
    auto processed = process_a_url_pattern_init(init, init_type::pattern);
    if (!processed) {
        return std::unexpected(processed.error());
    }
    // 5. Every component the init leaves out matches anything.
    for (auto* component :
         {&processed->protocol, &processed->username, &processed->password, &processed->hostname,
          &processed->port, &processed->pathname, &processed->search, &processed->hash}) {
        if (!*component) {
            *component = "*";
        }
    }
    // 6. If processedInit["protocol"] is a special scheme and processedInit["port"] is its default port, set
    // processedInit["port"] to the empty string.
    if (detail::is_special_scheme(*processed->protocol)) {
        auto const port = detail::default_port(*processed->protocol);
        if (port && *processed->port == std::to_string(*port)) {
            processed->port = "";
        }
    }
    url_pattern pattern;
    auto& components = pattern.m_components;
    auto add = [&components](std::expected<url_pattern_component, pattern_error> component) -> bool {
        if (!component) {
            return false;
        }
        components.push_back(std::move(*component));
        return true;
    };
    std::optional<pattern_error> failure;
    auto compile_into = [&](std::string const& value, canonicalizer canonicalize,
                            pattern_options const& opts) {
        if (failure) {
            return;
        }
        auto component = compile(value, canonicalize, opts);
        if (!component) {
            failure = component.error();
            return;
        }
        add(std::move(component));
    };
    // 8-12. Protocol, username, password, hostname (IPv6 or not) and port with their options.
    compile_into(*processed->protocol, canonicalize_a_protocol, default_options);
    compile_into(*processed->username, canonicalize_a_username, default_options);
    compile_into(*processed->password, canonicalize_a_password, default_options);
    if (hostname_pattern_is_an_ipv6_address(*processed->hostname)) {
        compile_into(*processed->hostname, canonicalize_an_ipv6_hostname, hostname_options);
    } else {
        compile_into(*processed->hostname, canonicalize_a_hostname, hostname_options);
    }
    compile_into(*processed->port, canonicalize_a_port, default_options);
    if (failure) {
        return std::unexpected(*failure);
    }
    // 13-14. The pathname is a list of segments for special schemes, opaque otherwise; ignoreCase applies.
    pattern_options compile_options = default_options;
    compile_options.ignore_case = options.ignore_case;
    if (protocol_component_matches_a_special_scheme(components[0])) {
        pattern_options path_options = pathname_options;
        path_options.ignore_case = options.ignore_case;
        compile_into(*processed->pathname, canonicalize_a_pathname, path_options);
    } else {
        compile_into(*processed->pathname, canonicalize_an_opaque_pathname, compile_options);
    }
    // 15-16. Search and hash.
    compile_into(*processed->search, canonicalize_a_search, compile_options);
    compile_into(*processed->hash, canonicalize_a_hash, compile_options);
    if (failure) {
        return std::unexpected(*failure);
    }
    return pattern;
}

namespace {

// The components of a URL as match() reads them.
std::array<std::string, 8> components_of(url const& u) {
    return {std::string(u.scheme()),
            std::string(u.username()),
            std::string(u.password()),
            std::string(u.host()),
            u.port() ? std::to_string(*u.port()) : std::string(),
            std::string(u.pathname()),
            std::string(u.query().value_or("")),
            std::string(u.fragment().value_or(""))};
}

std::optional<url_pattern_result> match_components(std::vector<url_pattern_component> const& components,
                                                   std::array<std::string, 8> const& inputs) {
    std::array<url_pattern_component_result, 8> results;
    for (std::size_t i = 0; i < 8; ++i) {
        auto r = exec_component(components[i], inputs[i]);
        if (!r) {
            return std::nullopt;
        }
        results[i] = std::move(*r);
    }
    return url_pattern_result{std::move(results[0]), std::move(results[1]), std::move(results[2]),
                              std::move(results[3]), std::move(results[4]), std::move(results[5]),
                              std::move(results[6]), std::move(results[7])};
}

} // namespace

std::optional<url_pattern_result> url_pattern::exec(url const& input) const {
    return match_components(m_components, components_of(input));
}

std::optional<url_pattern_result> url_pattern::exec(url_pattern_init const& input) const {
    auto processed = process_a_url_pattern_init(input, init_type::url);
    if (!processed) {
        return std::nullopt;
    }
    return match_components(m_components, {*processed->protocol, *processed->username, *processed->password,
                                           *processed->hostname, *processed->port, *processed->pathname,
                                           *processed->search, *processed->hash});
}

bool url_pattern::test(url const& input) const {
    auto const inputs = components_of(input);
    for (std::size_t i = 0; i < 8; ++i) {
        if (!component_matches(m_components[i], inputs[i])) {
            return false;
        }
    }
    return true;
}

std::optional<bool> url_pattern::test(std::string_view input,
                                      std::optional<std::string_view> base_url) const {
    std::optional<url> base;
    if (base_url) {
        base = parse(*base_url);
        if (!base) {
            return std::nullopt;
        }
    }
    auto const parsed = parse(input, base ? &*base : nullptr);
    if (!parsed) {
        return std::nullopt;
    }
    return test(*parsed);
}

bool url_pattern::test(url_pattern_init const& input) const {
    return exec(input).has_value();
}

std::string_view url_pattern::protocol() const noexcept {
    return m_components[0].pattern_string;
}
std::string_view url_pattern::username() const noexcept {
    return m_components[1].pattern_string;
}
std::string_view url_pattern::password() const noexcept {
    return m_components[2].pattern_string;
}
std::string_view url_pattern::hostname() const noexcept {
    return m_components[3].pattern_string;
}
std::string_view url_pattern::port() const noexcept {
    return m_components[4].pattern_string;
}
std::string_view url_pattern::pathname() const noexcept {
    return m_components[5].pattern_string;
}
std::string_view url_pattern::search() const noexcept {
    return m_components[6].pattern_string;
}
std::string_view url_pattern::hash() const noexcept {
    return m_components[7].pattern_string;
}

bool url_pattern::has_regexp_groups() const noexcept {
    for (auto const& c : m_components) {
        if (c.has_regexp_groups) {
            return true;
        }
    }
    return false;
}

} // namespace url
