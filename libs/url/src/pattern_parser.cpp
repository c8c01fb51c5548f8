// The URL Pattern tokenizer and pattern parser, and what is generated from a part list.

#include "pattern_parser.hpp"

#include "ascii.hpp"
#include "unicode.hpp"

#include <url/percent_encoding.hpp>

namespace url::detail {

// Wraps the message in std::unexpected so any function returning std::expected, whatever its value
// type, can return the result directly.
std::unexpected<pattern_error> error(std::string message) {
    return std::unexpected(pattern_error{std::move(message)});
}

// UTF-8 to code points; the input is made well-formed first, so every sequence decodes.
u32 to_code_points(std::string_view input) {
    // The decode loop below reads each lead byte's length from its high bits and relies on this
    // step leaving only whole, well-formed sequences, so it never reads past the end.
    auto const text = utf8_decode_without_bom(input);
    u32 out;
    // Each code point takes at least one byte, so the byte count is an upper bound on the output
    // size.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto const b = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        std::size_t length = 1;
        // The lead byte's range gives the sequence length, and its mask keeps the payload bits.
        // For example, "é" is C3 A9: 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9.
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
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += c;
        i += length;
    }
    return out;
}

// Encodes one code point as 1 to 4 UTF-8 bytes by range. For example, U+20AC gives 0xE0|2 = E2,
// 0x80|((0x20AC>>6)&0x3F) = 82 and 0x80|(0x2C) = AC.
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
    // Each code point gives at least one byte, so this reserve is a lower bound. Longer output
    // simply grows the string.
    out.reserve(input.size());
    for (char32_t c : input)
        append_utf8(out, c);
    return out;
}

// A valid name code point: ID_Start, '$' or '_' first; ID_Continue, '$', ZWNJ or ZWJ after.
bool is_valid_name_code_point(char32_t c, bool first) {
    // Only the code point right after ':' is checked as first. Every later one takes the wider
    // ID_Continue set.
    if (first)
        return c == '$' || c == '_' || detail::is_id_start(c);
    return c == '$' || c == 0x200C || c == 0x200D || detail::is_id_continue(c);
}

namespace {

// Walks the code points with two cursors. m_index marks the start of the token being built, and
// m_next_index points just past the last code point read. Each add_token records a token at
// m_index and then moves m_index to the next position it is given.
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
                    if (auto r = process_tokenizing_error(m_next_index, m_index); !r)
                        return std::unexpected(r.error());
                    continue;
                }
                // The escaped code point starts right after the backslash. Reading it moves
                // m_next_index past it, so the token's value is only that code point, while its
                // index is the backslash. For example, "\+" gives escaped_char "+".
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
                    if (!is_valid_name_code_point(m_code_point, first))
                        break;
                    name_position = m_next_index;
                }
                // A ':' followed by no valid name code point, such as ":/" or ':' at the end, is
                // an error. In lenient mode the invalid-char token holds only the ':'.
                if (name_position <= name_start) {
                    if (auto r = process_tokenizing_error(name_start, m_index); !r)
                        return std::unexpected(r.error());
                    continue;
                }
                add_token_with_default_length(token_type::name, name_position, name_start);
                continue;
            }
            if (c == '(') {
                // 5.8. If it is U+0028 ((): a regexp group, balanced, ASCII only, with no capturing group.
                auto r = tokenize_regexp();
                if (!r)
                    return std::unexpected(r.error());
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
    // m_index is the start of the current token, m_next_index is the read cursor, and m_code_point
    // is the last code point read.
    u32_view m_input;
    tokenize_policy m_policy;
    std::vector<token> m_tokens;
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;

    // Has no bounds check. Every caller in this class makes sure m_next_index is below the input
    // size, either through a loop condition or a check against the last index.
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
        // The token's index is always the current token start, whatever value_position is. That is
        // why an escaped char reports the backslash's position.
        m_tokens.push_back({type, m_index, u32(m_input.substr(value_position, value_length))});
        m_index = next_position;
    }

    void add_token_with_default_length(token_type type, std::size_t next_position,
                                       std::size_t value_position) {
        add_token(type, next_position, value_position, next_position - value_position);
    }

    // Covers the single code point at m_index, since m_next_index is one past it.
    void add_token_with_default_position_and_length(token_type type) {
        add_token_with_default_length(type, m_next_index, m_index);
    }

    // To process a tokenizing error: strict tokenizing fails, lenient tokenizing adds an invalid-char token.
    std::expected<void, pattern_error> process_tokenizing_error(std::size_t next_position,
                                                                std::size_t value_position) {
        // Strict mode stops all tokenizing. Lenient mode records the span from value_position to
        // next_position and resumes at next_position.
        if (m_policy == tokenize_policy::strict)
            return error("invalid pattern syntax at index " + std::to_string(value_position));
        add_token_with_default_length(token_type::invalid_char, next_position, value_position);
        return {};
    }

    // Called with m_index on the '(' and m_next_index just after it. depth counts open
    // parentheses, including the outer one, and the token's value is the text between the outer
    // pair.
    std::expected<void, pattern_error> tokenize_regexp() {
        std::size_t depth = 1;
        std::size_t regexp_position = m_next_index;
        std::size_t const regexp_start = regexp_position;
        bool failed = false;
        while (regexp_position < m_input.size()) {
            seek_and_get_next_code_point(regexp_position);
            // Sets failed so that, after a lenient invalid-char token, the caller still returns
            // success. That token covers only the '(' because m_index has not moved yet, and
            // scanning resumes right after it.
            auto fail_here = [&]() -> std::expected<void, pattern_error> {
                failed = true;
                return process_tokenizing_error(regexp_start, m_index);
            };
            if (m_code_point > 0x7F) {
                // A regexp group may only hold ASCII.
                if (auto r = fail_here(); !r)
                    return r;
                break;
            }
            // A group whose first code point is '?', such as "(?=a)" at the top level, is
            // rejected.
            if (regexp_position == regexp_start && m_code_point == '?') {
                if (auto r = fail_here(); !r)
                    return r;
                break;
            }
            // An escape keeps both the backslash and the escaped code point in the value, and
            // skips the escaped one so an escaped ')' or '(' never changes depth.
            if (m_code_point == '\\') {
                if (regexp_position == m_input.size() - 1) {
                    if (auto r = fail_here(); !r)
                        return r;
                    break;
                }
                get_next_code_point();
                if (m_code_point > 0x7F) {
                    if (auto r = fail_here(); !r)
                        return r;
                    break;
                }
                regexp_position = m_next_index;
                continue;
            }
            // The ')' that brings depth to zero ends the group, and regexp_position moves past it.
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
                    if (auto r = fail_here(); !r)
                        return r;
                    break;
                }
                // Peeks one code point to demand '?', then restores the cursor, so the '?' is read
                // again as an ordinary code point on the next pass.
                std::size_t const temporary_position = m_next_index;
                get_next_code_point();
                if (m_code_point != '?') {
                    if (auto r = fail_here(); !r)
                        return r;
                    break;
                }
                m_next_index = temporary_position;
            }
            regexp_position = m_next_index;
        }
        // In lenient mode a failure has already added its invalid-char token, so nothing else is
        // added here.
        if (failed)
            return {};
        // A nonzero depth means the input ran out before the matching ')', as in "(abc".
        if (depth != 0)
            return process_tokenizing_error(regexp_start, m_index);
        // regexp_position is one past the closing ')', so the length leaves out both parentheses.
        // For example, "(ab)" at index 0 has start 1 and position 4, so the length is 4-1-1 = 2,
        // giving "ab".
        std::size_t const regexp_length = regexp_position - regexp_start - 1;
        // "()" gives length 0, and an empty group is an error.
        if (regexp_length == 0)
            return process_tokenizing_error(regexp_start, m_index);
        add_token(token_type::regexp, regexp_position, regexp_start, regexp_length);
        return {};
    }
};

} // namespace

std::expected<std::vector<token>, pattern_error> tokenize(u32_view input, tokenize_policy policy) {
    return tokenizer(input, policy).tokenize();
}

// Puts a backslash before each regexp metacharacter in the set, so "a.b" becomes "a\.b". Every
// other code point is copied unchanged.
u32 escape_a_regexp_string(u32_view input) {
    u32 result;
    for (char32_t c : input) {
        if (u32_view(U".+*?^${}()[]|/\\").find(c) != u32_view::npos)
            result += U'\\';
        result += c;
    }
    return result;
}

// Escapes only pattern-syntax code points, so "a:b" becomes "a\:b" and '.' stays as it is.
u32 escape_a_pattern_string(u32_view input) {
    u32 result;
    for (char32_t c : input) {
        if (u32_view(U"+*?:{}()\\").find(c) != u32_view::npos)
            result += U'\\';
        result += c;
    }
    return result;
}

// Matches one or more non-delimiter code points, as few as possible. With delimiter '/' this is
// "[^\/]+?", because '/' is in the regexp escape set. With no delimiter the class is left empty.
u32 generate_a_segment_wildcard_regexp(pattern_options const& options) {
    u32 result = U"[^";
    if (options.delimiter)
        result += escape_a_regexp_string(u32(1, *options.delimiter));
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
    // "none" gives the empty string, so appending it adds nothing.
    return U"";
}

namespace {

// Reads tokens left to right with m_index, collects adjacent fixed text in m_pending_fixed_value,
// and flushes it as one encoded part before any group part. This keeps the parts in pattern order.
// Token reads go unchecked and rely on the list ending with the end token that tokenize always
// adds.
class pattern_parser {
public:
    // The segment wildcard text is built once so add_a_part can compare regexp values against it.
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
                if (char_token != nullptr)
                    prefix = char_token->value;
                // A char directly before a name or regexp becomes the part's prefix only if it
                // equals options.prefix. Otherwise it joins the fixed text. With prefix '/',
                // "/:id" gives prefix "/", while "a:id" gives fixed "a" and an empty prefix.
                if (!prefix.empty() && (!m_options.prefix || prefix != u32(1, *m_options.prefix))) {
                    m_pending_fixed_value += prefix;
                    prefix.clear();
                }
                // Flushes earlier fixed text first so it lands before the new part in the list.
                if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r)
                    return std::unexpected(r.error());
                token const* modifier_token = try_to_consume_a_modifier_token();
                if (auto r = add_a_part(prefix, name_token, regexp_or_wildcard_token, U"", modifier_token);
                    !r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            // 6.5-6.7. A char or escaped char is fixed text.
            token const* fixed_token = char_token;
            if (fixed_token == nullptr)
                fixed_token = try_to_consume_a_token(token_type::escaped_char);
            if (fixed_token != nullptr) {
                m_pending_fixed_value += fixed_token->value;
                continue;
            }
            // 6.8-6.9. A '{' group: prefix, name, regexp or wildcard, suffix, '}' and a modifier.
            if (try_to_consume_a_token(token_type::open) != nullptr) {
                // Inside braces any run of chars is taken as the prefix, with no check against
                // options.prefix. Pending fixed text is flushed later by add_a_part, unless the
                // group turns out to be plain text.
                u32 const prefix = consume_text();
                name_token = try_to_consume_a_token(token_type::name);
                regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
                u32 const suffix = consume_text();
                if (auto r = consume_a_required_token(token_type::close); !r)
                    return std::unexpected(r.error());
                token const* modifier_token = try_to_consume_a_modifier_token();
                if (auto r = add_a_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
                    !r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            // 6.10. Run maybe add a part from the pending fixed value given parser.
            if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r)
                return std::unexpected(r.error());
            // 6.11. Run consume a required token given parser and "end".
            if (auto r = consume_a_required_token(token_type::end); !r)
                return std::unexpected(r.error());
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

    // The returned pointer points into m_tokens. It stays valid because the token list is never
    // changed during parsing.
    token const* try_to_consume_a_token(token_type type) {
        token const& next = m_tokens[m_index];
        if (next.type != type)
            return nullptr;
        ++m_index;
        return &next;
    }

    token const* try_to_consume_a_modifier_token() {
        if (auto t = try_to_consume_a_token(token_type::other_modifier))
            return t;
        return try_to_consume_a_token(token_type::asterisk);
    }

    // A '*' counts as a wildcard only when there is no name. After ":name" it is left for the
    // modifier check, so ":name*" means name with zero_or_more.
    token const* try_to_consume_a_regexp_or_wildcard_token(token const* name_token) {
        auto t = try_to_consume_a_token(token_type::regexp);
        if (name_token == nullptr && t == nullptr)
            t = try_to_consume_a_token(token_type::asterisk);
        return t;
    }

    std::expected<void, pattern_error> consume_a_required_token(token_type type) {
        if (try_to_consume_a_token(type) == nullptr)
            return error("unexpected token at index " + std::to_string(m_tokens[m_index].index));
        return {};
    }

    // Joins consecutive char and escaped-char values. Escaped values already lack their backslash.
    u32 consume_text() {
        u32 result;
        while (true) {
            auto t = try_to_consume_a_token(token_type::character);
            if (t == nullptr)
                t = try_to_consume_a_token(token_type::escaped_char);
            if (t == nullptr)
                break;
            result += t->value;
        }
        return result;
    }

    std::expected<void, pattern_error> maybe_add_a_part_from_the_pending_fixed_value() {
        if (m_pending_fixed_value.empty())
            return {};
        // If encoding fails, the pending text is kept and the error is passed on. It is cleared
        // only after success.
        auto encoded = m_callback(m_pending_fixed_value);
        if (!encoded)
            return std::unexpected(encoded.error());
        m_pending_fixed_value.clear();
        m_parts.push_back({part_type::fixed_text, std::move(*encoded), part_modifier::none, {}, {}, {}});
        return {};
    }

    // A linear scan over the parts. Fixed-text parts are built with an empty name, and group names
    // are never empty here, so fixed text never counts as a duplicate.
    bool is_a_duplicate_name(u32_view name) const {
        for (auto const& p : m_parts)
            if (p.name == name)
                return true;
        return false;
    }

    std::expected<void, pattern_error> add_a_part(u32 const& prefix, token const* name_token,
                                                  token const* regexp_or_wildcard_token, u32 const& suffix,
                                                  token const* modifier_token) {
        // 1-2. Let modifier be the modifier the token names, or "none".
        part_modifier modifier = part_modifier::none;
        if (modifier_token != nullptr) {
            if (modifier_token->value == U"?")
                modifier = part_modifier::optional;
            else if (modifier_token->value == U"*")
                modifier = part_modifier::zero_or_more;
            else if (modifier_token->value == U"+")
                modifier = part_modifier::one_or_more;
        }
        // 3. If name token and regexp or wildcard token are null and modifier is "none": the prefix is fixed
        // text.
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == part_modifier::none) {
            m_pending_fixed_value += prefix;
            return {};
        }
        // 4. Run maybe add a part from the pending fixed value given parser.
        if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r)
            return r;
        // 5. If name token and regexp or wildcard token are null: a fixed-text part with a modifier.
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
            // An empty group with a modifier, such as "{}?", adds no part, though pending text has
            // already been flushed.
            if (prefix.empty())
                return {};
            auto encoded = m_callback(prefix);
            if (!encoded)
                return std::unexpected(encoded.error());
            m_parts.push_back({part_type::fixed_text, std::move(*encoded), modifier, {}, {}, {}});
            return {};
        }
        // 6-7. Let regexp value be the segment wildcard, the full wildcard, or the regexp token's value.
        u32 regexp_value;
        // A name with no regexp matches one segment, "*" matches everything, and otherwise the
        // regexp token's text is used.
        if (regexp_or_wildcard_token == nullptr)
            regexp_value = m_segment_wildcard_regexp;
        else if (regexp_or_wildcard_token->type == token_type::asterisk)
            regexp_value = full_wildcard_regexp_value;
        else
            regexp_value = regexp_or_wildcard_token->value;
        // 8-9. Let type be "regexp", or a wildcard type when the regexp value is one of the wildcards.
        part_type type = part_type::regexp;
        // An explicit regexp whose text equals a wildcard's is typed as that wildcard. Its value
        // is cleared because the type alone identifies it.
        if (regexp_value == m_segment_wildcard_regexp) {
            type = part_type::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard_regexp_value) {
            type = part_type::full_wildcard;
            regexp_value.clear();
        }
        // 10-11. Let name be the name token's value, or the next numeric name.
        u32 name;
        // Unnamed groups get numbers counting from 0 within one parse. For example, "(a)(b)" gives
        // names "0" and "1".
        if (name_token != nullptr) {
            name = name_token->value;
        } else if (regexp_or_wildcard_token != nullptr) {
            for (char c : std::to_string(m_next_numeric_name))
                name += static_cast<char32_t>(c);
            ++m_next_numeric_name;
        }
        // 12. If the result of running is a duplicate name given parser and name is true, then throw a
        // TypeError.
        if (is_a_duplicate_name(name))
            return error("duplicate group name '" + to_utf8(name) + "'");
        // 13-14. Encode the prefix and the suffix.
        auto encoded_prefix = m_callback(prefix);
        if (!encoded_prefix)
            return std::unexpected(encoded_prefix.error());
        auto encoded_suffix = m_callback(suffix);
        if (!encoded_suffix)
            return std::unexpected(encoded_suffix.error());
        // 15-16. Append the part.
        m_parts.push_back({type, std::move(regexp_value), modifier, std::move(name),
                           std::move(*encoded_prefix), std::move(*encoded_suffix)});
        return {};
    }
};

} // namespace

std::expected<std::vector<part>, pattern_error>
parse_a_pattern_string(u32_view input, pattern_options const& options, encoding_callback callback) {
    // Strict tokenizing turns any syntax error into a failure instead of invalid-char tokens.
    auto tokens = tokenize(input, tokenize_policy::strict);
    if (!tokens)
        return std::unexpected(tokens.error());
    return pattern_parser(std::move(*tokens), std::move(callback), options).parse();
}

// To generate a regular expression and name list.
std::pair<u32, std::vector<u32>> generate_a_regular_expression_and_name_list(std::vector<part> const& parts,
                                                                             pattern_options const& options) {
    // Anchored at both ends, so the expression must match the whole input.
    u32 result = U"^";
    std::vector<u32> names;
    u32 const segment_wildcard = generate_a_segment_wildcard_regexp(options);
    for (auto const& p : parts) {
        if (p.type == part_type::fixed_text) {
            if (p.modifier == part_modifier::none) {
                result += escape_a_regexp_string(p.value);
            } else {
                // The non-capturing group makes the modifier apply to all the text: fixed "ab"
                // with optional gives "(?:ab)?".
                result += U"(?:" + escape_a_regexp_string(p.value) + U")";
                result += convert_modifier_to_string(p.modifier);
            }
            continue;
        }
        // Every non-fixed part below adds exactly one capturing group from its own wrappers, so
        // names follow capture order.
        names.push_back(p.name);
        u32 regexp_value = p.value;
        if (p.type == part_type::segment_wildcard)
            regexp_value = segment_wildcard;
        else if (p.type == part_type::full_wildcard)
            regexp_value = full_wildcard_regexp_value;
        auto const modifier = convert_modifier_to_string(p.modifier);
        if (p.prefix.empty() && p.suffix.empty()) {
            // For zero_or_more and one_or_more the modifier goes inside the capture so a single
            // group holds every repetition, as in "((?:re)+)". A "?" can stay outside, as in
            // "(re)?".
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
        // For example, prefix "/", delimiter '/', a segment wildcard and optional give
        // "(?:\/([^\/]+?))?".
        if (p.modifier == part_modifier::none || p.modifier == part_modifier::optional) {
            result += U"(?:" + escape_a_regexp_string(p.prefix) + U"(" + regexp_value + U")" +
                      escape_a_regexp_string(p.suffix) + U")";
            result += modifier;
            continue;
        }
        // A repeated part with affixes matches the first value, then zero or more runs of
        // suffix+prefix+value, all in one capture. Prefix "/" with one_or_more and value re gives
        // "(?:\/((?:re)(?:\/(?:re))*))". zero_or_more then appends "?".
        result += U"(?:" + escape_a_regexp_string(p.prefix) + U"((?:" + regexp_value + U")(?:" +
                  escape_a_regexp_string(p.suffix) + escape_a_regexp_string(p.prefix) + U"(?:" +
                  regexp_value + U"))*)" + escape_a_regexp_string(p.suffix) + U")";
        if (p.modifier == part_modifier::zero_or_more)
            result += U"?";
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
        // Fixed text with a modifier needs braces so the modifier covers the whole text, as in
        // "{ab}?".
        if (p.type == part_type::fixed_text) {
            if (p.modifier == part_modifier::none) {
                result += escape_a_pattern_string(p.value);
                continue;
            }
            result += U"{" + escape_a_pattern_string(p.value) + U"}";
            result += convert_modifier_to_string(p.modifier);
            continue;
        }
        // Names starting with an ASCII digit came from numbering and are not written out. An empty
        // name is treated as custom.
        bool const custom_name = p.name.empty() || !is_ascii_digit(p.name[0]);
        // Braces are needed for any suffix, or for a prefix other than the single options.prefix
        // char, because only that char is taken as a prefix without braces.
        bool needs_grouping = !p.suffix.empty() ||
                              (!p.prefix.empty() && (!options.prefix || p.prefix != u32(1, *options.prefix)));
        // A bare ":id" followed by text starting with a name code point, or by a numbered group,
        // would parse back differently (":idx" or ":id(re)"), so braces keep them apart.
        if (!needs_grouping && custom_name && p.type == part_type::segment_wildcard &&
            p.modifier == part_modifier::none && next != nullptr && next->prefix.empty() &&
            next->suffix.empty()) {
            if (next->type == part_type::fixed_text) {
                if (!next->value.empty() && is_valid_name_code_point(next->value[0], false))
                    needs_grouping = true;
            } else if (!next->name.empty() && is_ascii_digit(next->name[0])) {
                needs_grouping = true;
            }
        }
        // If the previous fixed text ends in the prefix char, an unbraced group would take that
        // char as its prefix when parsed again. For example, "a/" followed by ":id" is written
        // "a/{:id}".
        if (!needs_grouping && p.prefix.empty() && previous != nullptr &&
            previous->type == part_type::fixed_text && !previous->value.empty() && options.prefix &&
            previous->value.back() == *options.prefix) {
            needs_grouping = true;
        }
        if (needs_grouping)
            result += U"{";
        result += escape_a_pattern_string(p.prefix);
        if (custom_name)
            result += U":" + p.name;
        if (p.type == part_type::regexp) {
            result += U"(" + p.value + U")";
        } else if (p.type == part_type::segment_wildcard && !custom_name) {
            result += U"(" + segment_wildcard + U")";
        } else if (p.type == part_type::full_wildcard) {
            // A bare "*" is used only where it parses back as a wildcard. Right after an
            // unmodified group, as in ":id*", it would be read as that group's modifier, so an
            // explicit group is written instead.
            if (!custom_name &&
                (previous == nullptr || previous->type == part_type::fixed_text ||
                 previous->modifier != part_modifier::none || needs_grouping || !p.prefix.empty())) {
                result += U"*";
            } else {
                result += U"(" + u32(full_wildcard_regexp_value) + U")";
            }
        }
        // A suffix starting with a name code point would be read as part of the name, so a
        // backslash is put in front. "x" is not escaped by escape_a_pattern_string, hence this
        // manual backslash, giving "{:id\x}".
        if (p.type == part_type::segment_wildcard && custom_name && !p.suffix.empty() &&
            is_valid_name_code_point(p.suffix[0], false)) {
            result += U"\\";
        }
        result += escape_a_pattern_string(p.suffix);
        if (needs_grouping)
            result += U"}";
        // The modifier goes after the closing brace so it applies to the whole group.
        result += convert_modifier_to_string(p.modifier);
    }
    return result;
}

} // namespace url::detail
