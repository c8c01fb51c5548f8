#pragma once

// A backtracking matcher for the part of ECMAScript regular expressions (with the 'v' flag, optionally 'i')
// that URL patterns compile to. Whatever it accepts it matches with ECMAScript's semantics, including the
// order of backtracking, so captured groups come out the same; everything else is refused when compiling.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url::detail {

class pattern_regex {
public:
    // Compiles a regular expression given as code points; the error says what is unsupported or invalid.
    static std::expected<pattern_regex, std::string> compile(std::u32string_view source, bool ignore_case);

    using captures = std::vector<std::optional<std::pair<std::size_t, std::size_t>>>;
    enum class exec_error : std::uint8_t { too_deep };

    // Matches like RegExpBuiltinExec without flags that keep state: the captures as [begin, end) code point
    // ranges (nullopt for groups that did not take part), nullopt for no match, or too_deep when the match
    // would need more nested or more total backtracking steps than the matcher allows itself.
    std::expected<std::optional<captures>, exec_error> exec(std::u32string_view input) const;

    std::size_t capture_count() const noexcept { return m_capture_count; }

    enum class node_kind : std::uint8_t {
        empty,
        character,
        literal,
        any,
        char_class,
        sequence,
        alternation,
        group,
        repeat,
        line_begin,
        line_end,
        word_boundary,
        not_word_boundary
    };

    struct node {
        node_kind kind = node_kind::empty;
        char32_t character = 0;
        std::u32string text; // The characters of a literal run (folded when ignore_case).
        bool negated = false;
        bool greedy = true;
        int capture = -1;    // Capture index (1-based) for a capturing group, -1 otherwise.
        std::size_t min = 0; // Repeat bounds; max == npos means unbounded.
        std::size_t max = 0;
        std::size_t first_capture = 0; // Captures inside a repeated atom, reset on every iteration.
        std::size_t capture_span = 0;
        std::vector<std::pair<char32_t, char32_t>> ranges; // Class members (folded when ignore_case).
        std::vector<std::size_t> children;
    };

private:
    std::vector<node> m_nodes;
    std::size_t m_root = 0;
    std::size_t m_capture_count = 0;
    bool m_ignore_case = false;

    friend class regex_compiler;
    friend class regex_matcher;
};

} // namespace url::detail
