#pragma once

// A matcher for the part of ECMAScript regular expressions (with the 'v' flag, optionally 'i') that URL
// patterns compile to. Whatever it accepts it matches with ECMAScript's semantics, including the order of
// backtracking, so captured groups come out the same; everything else is refused when compiling.
//
// The backtracking engine takes every accepted expression and gives up past a step budget. The linear
// engines run the expression compiled to a program, in ECMAScript's order of attempts, in time linear in the
// input and with no budget; they take the expressions whose repeats never repeat an empty match, which is
// every form the pattern syntax generates for wildcards and named groups. exec() first tries such an
// expression by backtracking with a few steps per instruction and code point, which finds the usual match
// sooner, and goes to a linear engine when that is not enough; all engines are exact, so which one answers
// never changes the answer.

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
    enum class engine : std::uint8_t { backtracking, linear };

    // Compiles a regular expression given as code points; the error says what is unsupported or invalid.
    // With engine::linear, exec() uses the linear engines when the expression is one they take.
    static std::expected<pattern_regex, std::string> compile(std::u32string_view source, bool ignore_case,
                                                             engine preferred = engine::backtracking);

    using captures = std::vector<std::optional<std::pair<std::size_t, std::size_t>>>;
    enum class exec_error : std::uint8_t { too_deep };

    // Matches like RegExpBuiltinExec without flags that keep state: the captures as [begin, end) code point
    // ranges (nullopt for groups that did not take part), nullopt for no match, or too_deep when the match
    // would need more nested or more total backtracking steps than the matcher allows itself (never for an
    // expression the linear engines take).
    std::expected<std::optional<captures>, exec_error> exec(std::u32string_view input) const;

    std::size_t capture_count() const noexcept { return m_capture_count; }
    bool is_linear() const noexcept { return !m_program.empty(); }

    // The two linear engines on their own (for tests; needs is_linear()): memo follows the program depth
    // first and remembers what it tried, threads advances all threads one code point at a time; exec()
    // picks memo unless its memory (input size times program size) would be too large.
    enum class linear_engine : std::uint8_t { memo, threads };
    std::optional<captures> exec_linear(std::u32string_view input, linear_engine which) const;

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

    enum class op : std::uint8_t {
        character,
        any,
        char_class,
        split,
        jump,
        save,
        clear,
        line_begin,
        line_end,
        word_boundary,
        not_word_boundary,
        match
    };

    // One instruction of the linear engines' program. character: x is the (folded) code point; char_class:
    // x is the class node; split: try x before y; jump: go to x; save: set capture slot x to the position;
    // clear: unset y slots from slot x.
    struct instruction {
        op code = op::match;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
    };

private:
    std::expected<std::optional<captures>, exec_error> backtrack(std::u32string_view input,
                                                                 std::size_t step_budget) const;

    std::vector<node> m_nodes;
    std::vector<instruction> m_program; // Empty when exec() backtracks.
    std::size_t m_root = 0;
    std::size_t m_capture_count = 0;
    bool m_ignore_case = false;
    bool m_anchored = false; // Whether the expression starts with '^', so that it can only match at 0.

    friend class regex_compiler;
    friend class regex_matcher;
    friend class linear_compiler;
    friend class memo_matcher;
    friend class thread_matcher;
};

} // namespace url::detail
