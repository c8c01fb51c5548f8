#include "pattern_regex.hpp"

#include "unicode.hpp"

#include <algorithm>
#include <limits>

namespace url::detail {

namespace {

constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();
constexpr char32_t max_code_point = 0x10FFFF;
// Nested matching steps allowed before exec() gives up: a few hundred kilobytes of stack even in debug
// builds, and room for hundreds of iterations of a repeated group (one-character repeats do not nest at all).
constexpr std::size_t max_depth = 2000;
// Matching steps allowed per exec(): enough for any linear or mildly backtracking match of a URL component,
// while nested lazy groups on a long input (polynomial backtracking) give up instead of hanging the caller.
constexpr std::size_t step_budget_base = 100000;
constexpr std::size_t step_budget_per_code_point = 200;
// Nesting of groups allowed when compiling.
constexpr std::size_t max_nesting = 100;
// Ranges larger than this are not folded one by one under ignoreCase; such patterns are refused instead.
constexpr char32_t max_folded_range = 0x3000;

using range_list = std::vector<std::pair<char32_t, char32_t>>;

constexpr bool is_line_terminator(char32_t c) noexcept {
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

constexpr bool is_basic_word_char(char32_t c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool is_syntax_character(char32_t c) noexcept {
    return c == '^' || c == '$' || c == '\\' || c == '.' || c == '*' || c == '+' || c == '?' || c == '(' ||
           c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '|';
}

constexpr bool is_digit(char32_t c) noexcept {
    return c >= '0' && c <= '9';
}

constexpr bool is_hex(char32_t c) noexcept {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr unsigned hex_digit(char32_t c) noexcept {
    if (is_digit(c))
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

void normalize(range_list& ranges) {
    std::sort(ranges.begin(), ranges.end());
    range_list merged;
    for (auto const& r : ranges)
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    ranges = std::move(merged);
}

range_list complement(range_list ranges) {
    normalize(ranges);
    range_list out;
    char32_t next = 0;
    for (auto const& r : ranges) {
        if (r.first > next)
            out.emplace_back(next, r.first - 1);
        next = r.second + 1;
    }
    if (next <= max_code_point)
        out.emplace_back(next, max_code_point);
    return out;
}

range_list digit_ranges() {
    return {{'0', '9'}};
}
range_list word_ranges() {
    return {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
}
range_list space_ranges() {
    // WhiteSpace and LineTerminator: tab, LF, VT, FF, CR, the Zs space separators, U+2028, U+2029 and BOM.
    return {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
            {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
}

bool in_ranges(range_list const& ranges, char32_t c) noexcept {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t value, auto const& r) { return value < r.first; });
    return it != ranges.begin() && std::prev(it)->second >= c;
}

} // namespace

class regex_compiler {
public:
    regex_compiler(std::u32string_view source, bool ignore_case, pattern_regex& out)
        : m_source(source), m_ignore_case(ignore_case), m_out(out) {}

    std::string run() {
        m_out.m_ignore_case = m_ignore_case;
        m_out.m_root = disjunction();
        if (m_error.empty() && !at_end())
            fail("unmatched ')'");
        m_out.m_capture_count = m_captures;
        return m_error;
    }

private:
    std::u32string_view m_source;
    std::size_t m_pos = 0;
    bool m_ignore_case;
    pattern_regex& m_out;
    std::size_t m_captures = 0;
    std::size_t m_nesting = 0;
    std::vector<std::u32string> m_group_names;
    std::string m_error;

    using node = pattern_regex::node;
    using kind = pattern_regex::node_kind;

    bool at_end() const noexcept { return m_pos >= m_source.size(); }
    char32_t peek(std::size_t ahead = 0) const noexcept {
        return m_pos + ahead < m_source.size() ? m_source[m_pos + ahead] : char32_t{0xFFFFFFFF};
    }
    bool failed() const noexcept { return !m_error.empty(); }

    std::size_t fail(std::string message) {
        if (m_error.empty())
            m_error = std::move(message);
        return 0;
    }

    std::size_t add(node n) {
        m_out.m_nodes.push_back(std::move(n));
        return m_out.m_nodes.size() - 1;
    }

    char32_t fold(char32_t c) const noexcept { return m_ignore_case ? simple_case_fold(c) : c; }

    // Disjunction :: Alternative ( '|' Alternative )*
    std::size_t disjunction() {
        // Groups nest by recursion here; a limit keeps a pathological pattern from exhausting the stack.
        if (++m_nesting > max_nesting)
            return fail("groups nested too deeply");
        std::vector<std::size_t> alternatives{alternative()};
        while (!failed() && peek() == '|') {
            ++m_pos;
            alternatives.push_back(alternative());
        }
        --m_nesting;
        if (alternatives.size() == 1)
            return alternatives[0];
        node n;
        n.kind = kind::alternation;
        n.children = std::move(alternatives);
        return add(std::move(n));
    }

    // Alternative :: Term*
    std::size_t alternative() {
        node n;
        n.kind = kind::sequence;
        while (!failed() && !at_end() && peek() != '|' && peek() != ')') {
            auto const index = term();
            if (failed())
                break;
            // Runs of plain characters become one literal node, so long fixed text costs one matching step.
            auto& added = m_out.m_nodes[index];
            if (added.kind == kind::character && !n.children.empty()) {
                auto& previous = m_out.m_nodes[n.children.back()];
                if (previous.kind == kind::character || previous.kind == kind::literal) {
                    if (previous.kind == kind::character) {
                        previous.kind = kind::literal;
                        previous.text.assign(1, previous.character);
                    }
                    previous.text += m_out.m_nodes[index].character;
                    continue;
                }
            }
            n.children.push_back(index);
        }
        return add(std::move(n));
    }

    bool at_quantifier() const noexcept {
        return peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{';
    }

    std::size_t assertion(kind k) {
        node n;
        n.kind = k;
        if (at_quantifier())
            return fail("nothing to repeat after an assertion");
        return add(std::move(n));
    }

    // Term :: Assertion | Atom Quantifier?
    std::size_t term() {
        char32_t const c = peek();
        if (c == '^') {
            ++m_pos;
            return assertion(kind::line_begin);
        }
        if (c == '$') {
            ++m_pos;
            return assertion(kind::line_end);
        }
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            if (m_ignore_case)
                return fail("word boundaries with ignoreCase are not supported");
            m_pos += 2;
            return assertion(c == '\\' && m_source[m_pos - 1] == 'b' ? kind::word_boundary
                                                                     : kind::not_word_boundary);
        }
        std::size_t const captures_before = m_captures;
        std::size_t const atom_index = atom();
        if (failed())
            return 0;
        if (!at_quantifier())
            return atom_index;
        node n;
        n.kind = kind::repeat;
        if (peek() == '*') {
            n.min = 0;
            n.max = unbounded;
            ++m_pos;
        } else if (peek() == '+') {
            n.min = 1;
            n.max = unbounded;
            ++m_pos;
        } else if (peek() == '?') {
            n.min = 0;
            n.max = 1;
            ++m_pos;
        } else {
            // '{' DecimalDigits ( ',' DecimalDigits? )? '}'; with the 'v' flag a lone '{' is a syntax error.
            ++m_pos;
            auto number = [this]() -> std::optional<std::size_t> {
                if (!is_digit(peek()))
                    return std::nullopt;
                std::size_t value = 0;
                while (is_digit(peek())) {
                    value = std::min<std::size_t>(value * 10 + (peek() - '0'), 1u << 30);
                    ++m_pos;
                }
                return value;
            };
            auto const low = number();
            if (!low)
                return fail("incomplete quantifier");
            n.min = *low;
            n.max = *low;
            if (peek() == ',') {
                ++m_pos;
                auto const high = number();
                n.max = high ? *high : unbounded;
            }
            if (peek() != '}')
                return fail("incomplete quantifier");
            ++m_pos;
            if (n.max < n.min)
                return fail("numbers out of order in {} quantifier");
        }
        if (peek() == '?') {
            n.greedy = false;
            ++m_pos;
        }
        n.first_capture = captures_before + 1;
        n.capture_span = m_captures - captures_before;
        n.children.push_back(atom_index);
        fuse_nested_repeat(n);
        return add(std::move(n));
    }

    // A greedy unbounded repeat whose atom only repeats one character without bound, at least zero or one
    // times, as in the "((?:.*)*)" of a wildcard with a '*' modifier: its iterations can split a run of that
    // character in exponentially many ways, and backtracking would try every split before giving up. The
    // repeat is replaced by a greedy repeat of the character itself, which matches the same strings and
    // hands the same end positions to what follows in the same order (from the longest run down; the
    // splits only give some of them again), so with no captures inside, the result is the same.
    void fuse_nested_repeat(node& n) const {
        if (!n.greedy || n.max != unbounded || n.capture_span != 0)
            return;
        // The atom, through non-capturing groups and sequences of one term.
        std::size_t inner = n.children[0];
        while (true) {
            auto const& candidate = m_out.m_nodes[inner];
            bool const wrapper = (candidate.kind == kind::group && candidate.capture < 0) ||
                                 (candidate.kind == kind::sequence && candidate.children.size() == 1);
            if (!wrapper)
                break;
            inner = candidate.children[0];
        }
        auto const& repeat = m_out.m_nodes[inner];
        if (repeat.kind != kind::repeat || repeat.max != unbounded || repeat.min > 1)
            return;
        auto const one_character = m_out.m_nodes[repeat.children[0]].kind;
        if (one_character != kind::character && one_character != kind::any &&
            one_character != kind::char_class) {
            return;
        }
        // Each of the outer repeat's first min iterations takes at least repeat.min characters.
        n.min = repeat.min == 0 ? 0 : n.min;
        n.children[0] = repeat.children[0];
    }

    std::size_t character_node(char32_t c) {
        node n;
        n.kind = kind::character;
        n.character = fold(c);
        return add(std::move(n));
    }

    std::size_t class_node(range_list ranges, bool negated) {
        node n;
        n.kind = kind::char_class;
        n.negated = negated;
        if (!fold_ranges(ranges))
            return 0;
        n.ranges = std::move(ranges);
        return add(std::move(n));
    }

    // Under ignoreCase a class is kept as the set of its members' simple case foldings, and the matcher folds
    // the input character before looking it up, which is how ECMAScript compares characters in that mode.
    bool fold_ranges(range_list& ranges) {
        normalize(ranges);
        if (!m_ignore_case)
            return true;
        range_list folded;
        for (auto const& [low, high] : ranges) {
            if (high - low > max_folded_range) {
                fail("large character ranges with ignoreCase are not supported");
                return false;
            }
            for (char32_t c = low; c <= high; ++c) {
                auto const f = simple_case_fold(c);
                folded.emplace_back(f, f);
            }
        }
        normalize(folded);
        ranges = std::move(folded);
        return true;
    }

    // Atom :: PatternCharacter | '.' | '\' AtomEscape | CharacterClass | '(' GroupSpecifier? Disjunction ')'
    // | '(?:' Disjunction ')'
    std::size_t atom() {
        char32_t const c = peek();
        if (c == '.') {
            ++m_pos;
            node n;
            n.kind = kind::any;
            return add(std::move(n));
        }
        if (c == '(') {
            ++m_pos;
            int capture = -1;
            if (peek() == '?') {
                if (peek(1) == ':') {
                    m_pos += 2;
                } else if (peek(1) == '=' || peek(1) == '!' ||
                           (peek(1) == '<' && (peek(2) == '=' || peek(2) == '!'))) {
                    return fail("lookaround assertions are not supported");
                } else if (peek(1) == '<') {
                    // '(?<' GroupName '>': a capturing group; its name only has to be a valid, unique
                    // identifier.
                    m_pos += 2;
                    std::u32string name;
                    while (!at_end() && peek() != '>') {
                        char32_t const n = peek();
                        bool const valid =
                            name.empty() ? (n == '$' || n == '_' || is_id_start(n))
                                         : (n == '$' || n == 0x200C || n == 0x200D || is_id_continue(n));
                        if (!valid)
                            return fail("invalid capture group name");
                        name += n;
                        ++m_pos;
                    }
                    if (name.empty() || peek() != '>')
                        return fail("invalid capture group name");
                    ++m_pos;
                    if (std::find(m_group_names.begin(), m_group_names.end(), name) != m_group_names.end())
                        return fail("duplicate capture group name");
                    m_group_names.push_back(std::move(name));
                    capture = static_cast<int>(++m_captures);
                } else {
                    return fail("unsupported group syntax '(?'");
                }
            } else {
                capture = static_cast<int>(++m_captures);
            }
            if (failed())
                return 0;
            auto const inner = disjunction();
            if (failed())
                return 0;
            if (peek() != ')')
                return fail("unterminated group");
            ++m_pos;
            node n;
            n.kind = kind::group;
            n.capture = capture;
            n.children.push_back(inner);
            return add(std::move(n));
        }
        if (c == '[')
            return character_class();
        if (c == '\\') {
            ++m_pos;
            return atom_escape();
        }
        if (c == '*' || c == '+' || c == '?' || c == '{')
            return fail("nothing to repeat");
        if (c == ')' || c == ']' || c == '}')
            return fail("lone quantifier bracket or parenthesis");
        ++m_pos;
        return character_node(c);
    }

    // A class escape (\d, \D, \s, \S, \w, \W) as ranges; nullopt when the escape is something else.
    std::optional<range_list> class_escape(char32_t c) {
        switch (c) {
        case 'd':
            return digit_ranges();
        case 's':
            return space_ranges();
        case 'w':
            return word_ranges();
        case 'D':
        case 'S':
        case 'W':
            if (m_ignore_case) {
                fail("negated class escapes with ignoreCase are not supported");
                return range_list{};
            }
            return complement(c == 'D' ? digit_ranges() : c == 'S' ? space_ranges() : word_ranges());
        default:
            return std::nullopt;
        }
    }

    // CharacterEscape after the '\': control escapes, \c, \0, \x, \u and identity escapes of syntax
    // characters and '/'. Returns nullopt (with the error set) for anything else.
    std::optional<char32_t> character_escape() {
        char32_t const c = peek();
        switch (c) {
        case 'f':
            ++m_pos;
            return 0x0C;
        case 'n':
            ++m_pos;
            return 0x0A;
        case 'r':
            ++m_pos;
            return 0x0D;
        case 't':
            ++m_pos;
            return 0x09;
        case 'v':
            ++m_pos;
            return 0x0B;
        case 'c': {
            char32_t const letter = peek(1);
            if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
                m_pos += 2;
                return letter % 32;
            }
            fail("invalid control escape");
            return std::nullopt;
        }
        case '0':
            if (is_digit(peek(1))) {
                fail("invalid decimal escape");
                return std::nullopt;
            }
            ++m_pos;
            return 0;
        case 'x':
            if (is_hex(peek(1)) && is_hex(peek(2))) {
                char32_t const value = hex_digit(peek(1)) * 16 + hex_digit(peek(2));
                m_pos += 3;
                return value;
            }
            fail("invalid \\x escape");
            return std::nullopt;
        case 'u':
            return unicode_escape();
        default:
            if (is_syntax_character(c) || c == '/') {
                ++m_pos;
                return c;
            }
            fail("invalid escape");
            return std::nullopt;
        }
    }

    std::optional<char32_t> hex4(std::size_t at) const {
        char32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            if (!is_hex(peek(at + k)))
                return std::nullopt;
            value = value * 16 + hex_digit(peek(at + k));
        }
        return value;
    }

    // \uHHHH (a surrogate pair written as two escapes is one code point) or \u{H...}.
    std::optional<char32_t> unicode_escape() {
        if (peek(1) == '{') {
            std::size_t k = 2;
            char32_t value = 0;
            while (is_hex(peek(k))) {
                value = value * 16 + hex_digit(peek(k));
                if (value > max_code_point) {
                    fail("invalid Unicode escape");
                    return std::nullopt;
                }
                ++k;
            }
            if (k == 2 || peek(k) != '}') {
                fail("invalid Unicode escape");
                return std::nullopt;
            }
            m_pos += k + 1;
            return value;
        }
        auto const lead = hex4(1);
        if (!lead) {
            fail("invalid Unicode escape");
            return std::nullopt;
        }
        if (*lead >= 0xD800 && *lead <= 0xDBFF && peek(5) == '\\' && peek(6) == 'u') {
            auto const trail = hex4(7);
            if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
                m_pos += 11;
                return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
            }
        }
        m_pos += 5;
        return *lead;
    }

    // AtomEscape, after the '\'.
    std::size_t atom_escape() {
        char32_t const c = peek();
        if (c >= '1' && c <= '9')
            return fail("backreferences are not supported");
        if (c == 'k')
            return fail("named backreferences are not supported");
        if (c == 'p' || c == 'P')
            return fail("Unicode property escapes are not supported");
        if (auto ranges = class_escape(c)) {
            ++m_pos;
            if (failed())
                return 0;
            return class_node(std::move(*ranges), false);
        }
        auto const value = character_escape();
        if (!value)
            return 0;
        return character_node(*value);
    }

    // One ClassSetCharacter of a 'v'-mode class, or a class escape's ranges.
    std::optional<range_list> class_operand(bool& is_single, char32_t& single) {
        char32_t const c = peek();
        is_single = false;
        if (c == '\\') {
            ++m_pos;
            char32_t const e = peek();
            if (e == 'q') {
                fail("class string disjunctions are not supported");
                return std::nullopt;
            }
            if (e == 'p' || e == 'P') {
                fail("Unicode property escapes are not supported");
                return std::nullopt;
            }
            if (auto ranges = class_escape(e)) {
                ++m_pos;
                if (failed())
                    return std::nullopt;
                return ranges;
            }
            if (e == 'b') {
                ++m_pos;
                single = 0x08;
                is_single = true;
                return range_list{{single, single}};
            }
            // ClassSetReservedPunctuator may be escaped inside a 'v'-mode class.
            constexpr std::u32string_view reserved = U"&-!#%,:;<=>@`~";
            if (reserved.find(e) != std::u32string_view::npos) {
                ++m_pos;
                single = e;
                is_single = true;
                return range_list{{single, single}};
            }
            auto const value = character_escape();
            if (!value)
                return std::nullopt;
            single = *value;
            is_single = true;
            return range_list{{single, single}};
        }
        constexpr std::u32string_view syntax = U"()[]{}/-|";
        if (syntax.find(c) != std::u32string_view::npos) {
            fail("character class syntax character must be escaped with the 'v' flag");
            return std::nullopt;
        }
        constexpr std::u32string_view doubled = U"&!#$%*+,.:;<=>?@^`~";
        if (doubled.find(c) != std::u32string_view::npos && peek(1) == c) {
            fail("reserved double punctuator in a character class");
            return std::nullopt;
        }
        ++m_pos;
        single = c;
        is_single = true;
        return range_list{{c, c}};
    }

    static range_list intersect(range_list a, range_list b) {
        normalize(a);
        normalize(b);
        range_list out;
        std::size_t i = 0;
        std::size_t k = 0;
        while (i < a.size() && k < b.size()) {
            auto const low = std::max(a[i].first, b[k].first);
            auto const high = std::min(a[i].second, b[k].second);
            if (low <= high)
                out.emplace_back(low, high);
            if (a[i].second < b[k].second)
                ++i;
            else
                ++k;
        }
        return out;
    }

    // A leaf of a class: under ignoreCase, its members are replaced by their simple case foldings here,
    // before any set operation, as MaybeSimpleCaseFolding does.
    std::optional<range_list> leaf(range_list ranges) {
        if (!fold_ranges(ranges))
            return std::nullopt;
        return ranges;
    }

    // ClassSetOperand :: NestedClass | ClassSetCharacter (ClassStringDisjunction is refused).
    std::optional<range_list> class_set_operand(bool& is_single, char32_t& single) {
        is_single = false;
        if (peek() == '[') {
            // NestedClass :: '[' '^'? ClassContents ']'; refused with ignoreCase for the reason given for set
            // operations below.
            if (m_ignore_case) {
                fail("nested character classes with ignoreCase are not supported");
                return std::nullopt;
            }
            ++m_pos;
            bool negated = false;
            if (peek() == '^') {
                negated = true;
                ++m_pos;
            }
            auto contents = class_contents();
            if (!contents)
                return std::nullopt;
            if (peek() != ']') {
                fail("unterminated character class");
                return std::nullopt;
            }
            ++m_pos;
            return negated ? complement(std::move(*contents)) : std::move(*contents);
        }
        return class_operand(is_single, single);
    }

    // ClassContents of a 'v'-mode class: a union of ranges and operands, or a chain of '&&' intersections, or
    // a chain of '--' subtractions. Stops before the closing ']'.
    std::optional<range_list> class_contents() {
        auto is_intersection = [this] { return peek() == '&' && peek(1) == '&'; };
        auto is_subtraction = [this] { return peek() == '-' && peek(1) == '-'; };
        if (peek() == ']')
            return range_list{};
        bool single_first = false;
        char32_t first = 0;
        auto result = class_set_operand(single_first, first);
        if (!result)
            return std::nullopt;
        if (is_intersection() || is_subtraction()) {
            // ClassIntersection / ClassSubtraction: every operand is a ClassSetOperand, never a range. With
            // ignoreCase, ECMAScript engines do not agree on how folding and set operations combine, so the
            // library refuses the combination rather than pick one reading.
            if (m_ignore_case) {
                fail("character class set operations with ignoreCase are not supported");
                return std::nullopt;
            }
            bool const intersection = is_intersection();
            auto current = leaf(std::move(*result));
            if (!current)
                return std::nullopt;
            while (intersection ? is_intersection() : is_subtraction()) {
                m_pos += 2;
                if (intersection && peek() == '&') {
                    fail("invalid set operation in character class");
                    return std::nullopt;
                }
                bool single = false;
                char32_t c = 0;
                auto operand = class_set_operand(single, c);
                if (!operand)
                    return std::nullopt;
                auto folded = leaf(std::move(*operand));
                if (!folded)
                    return std::nullopt;
                current = intersection ? intersect(std::move(*current), std::move(*folded))
                                       : intersect(std::move(*current), complement(std::move(*folded)));
            }
            if (peek() != ']') {
                fail("invalid set operation in character class");
                return std::nullopt;
            }
            return current;
        }
        // ClassUnion :: (ClassSetRange | ClassSetOperand)*
        range_list ranges;
        bool single = single_first;
        char32_t c = first;
        std::optional<range_list> operand = std::move(result);
        while (true) {
            if (peek() == '-' && peek(1) != '-') {
                // ClassSetRange :: ClassSetCharacter '-' ClassSetCharacter
                ++m_pos;
                bool single_last = false;
                char32_t last = 0;
                auto const end = class_operand(single_last, last);
                if (!end)
                    return std::nullopt;
                if (!single || !single_last) {
                    fail("invalid character class range");
                    return std::nullopt;
                }
                if (c > last) {
                    fail("range out of order in character class");
                    return std::nullopt;
                }
                operand = range_list{{c, last}};
            }
            auto folded = leaf(std::move(*operand));
            if (!folded)
                return std::nullopt;
            ranges.insert(ranges.end(), folded->begin(), folded->end());
            if (at_end()) {
                fail("unterminated character class");
                return std::nullopt;
            }
            if (peek() == ']')
                break;
            if (is_intersection() || is_subtraction()) {
                fail("set operations cannot be mixed with a union in a character class");
                return std::nullopt;
            }
            operand = class_set_operand(single, c);
            if (!operand)
                return std::nullopt;
        }
        normalize(ranges);
        return ranges;
    }

    // CharacterClass :: '[' '^'? ClassContents ']' with the 'v' flag's set notation.
    std::size_t character_class() {
        ++m_pos;
        bool negated = false;
        if (peek() == '^') {
            negated = true;
            ++m_pos;
        }
        auto ranges = class_contents();
        if (!ranges)
            return 0;
        if (peek() != ']')
            return fail("unterminated character class");
        ++m_pos;
        node n;
        n.kind = kind::char_class;
        n.negated = negated;
        n.ranges = std::move(*ranges);
        return add(std::move(n));
    }
};

namespace {

// A type-erased reference to a continuation; the matcher never stores one beyond the call it is passed to.
class continuation {
public:
    template <typename F>
    explicit continuation(F const& f) noexcept
        : m_object(&f),
          m_call([](void const* object, std::size_t pos) { return (*static_cast<F const*>(object))(pos); }) {}

    bool operator()(std::size_t pos) const { return m_call(m_object, pos); }

private:
    void const* m_object;
    bool (*m_call)(void const*, std::size_t);
};

} // namespace

class regex_matcher {
public:
    using capture = std::optional<std::pair<std::size_t, std::size_t>>;

    regex_matcher(pattern_regex const& regex, std::u32string_view input, std::size_t step_budget)
        : m_regex(regex), m_input(input), m_captures(regex.m_capture_count + 1), m_step_budget(step_budget) {}

    bool run(std::size_t start) {
        auto accept = [this](std::size_t end) {
            m_end = end;
            return true;
        };
        return match(m_regex.m_root, start, continuation(accept));
    }

    std::size_t end() const noexcept { return m_end; }
    bool exhausted() const noexcept { return m_exhausted; }

    std::vector<capture>& captures() { return m_captures; }

private:
    using kind = pattern_regex::node_kind;

    pattern_regex const& m_regex;
    std::u32string_view m_input;
    std::vector<capture> m_captures;
    std::size_t m_end = 0;
    std::size_t m_depth = 0;
    std::size_t m_steps = 0;
    std::size_t m_step_budget = 0;
    bool m_exhausted = false;

    char32_t canonical(char32_t c) const noexcept { return m_regex.m_ignore_case ? simple_case_fold(c) : c; }

    bool matches_one(pattern_regex::node const& n, char32_t c) const noexcept {
        switch (n.kind) {
        case kind::character:
            return canonical(c) == n.character;
        case kind::any:
            return !is_line_terminator(c);
        case kind::char_class:
            return in_ranges(n.ranges, canonical(c)) != n.negated;
        default:
            return false;
        }
    }

    bool match(std::size_t index, std::size_t pos, continuation const& k) {
        // The matcher recurses once per nested step; past the limit it gives up instead of overflowing the
        // stack.
        if (m_exhausted || m_depth >= max_depth || ++m_steps > m_step_budget) {
            m_exhausted = true;
            return false;
        }
        ++m_depth;
        bool const result = match_node(index, pos, k);
        --m_depth;
        return result;
    }

    bool match_node(std::size_t index, std::size_t pos, continuation const& k) {
        auto const& n = m_regex.m_nodes[index];
        switch (n.kind) {
        case kind::empty:
            return k(pos);
        case kind::character:
        case kind::any:
        case kind::char_class:
            return pos < m_input.size() && matches_one(n, m_input[pos]) && k(pos + 1);
        case kind::literal:
            if (m_input.size() - pos < n.text.size())
                return false;
            for (std::size_t i = 0; i < n.text.size(); ++i)
                if (canonical(m_input[pos + i]) != n.text[i])
                    return false;
            return k(pos + n.text.size());
        case kind::sequence:
            return match_sequence(n, 0, pos, k);
        case kind::alternation:
            // Alternatives are tried left to right; each restores the captures it set before failing.
            for (auto child : n.children)
                if (match(child, pos, k))
                    return true;
            return false;
        case kind::group: {
            if (n.capture < 0)
                return match(n.children[0], pos, k);
            auto const slot = static_cast<std::size_t>(n.capture);
            auto close = [&](std::size_t end) {
                auto const saved = m_captures[slot];
                m_captures[slot] = std::pair{pos, end};
                if (k(end))
                    return true;
                m_captures[slot] = saved;
                return false;
            };
            return match(n.children[0], pos, continuation(close));
        }
        case kind::repeat:
            return match_repeat(n, n.min, n.max, pos, k);
        case kind::line_begin:
            return pos == 0 && k(pos);
        case kind::line_end:
            return pos == m_input.size() && k(pos);
        case kind::word_boundary:
        case kind::not_word_boundary: {
            bool const a = pos > 0 && is_basic_word_char(m_input[pos - 1]);
            bool const b = pos < m_input.size() && is_basic_word_char(m_input[pos]);
            return ((a != b) == (n.kind == kind::word_boundary)) && k(pos);
        }
        }
        return false;
    }

    bool match_sequence(pattern_regex::node const& n, std::size_t i, std::size_t pos, continuation const& k) {
        if (i == n.children.size())
            return k(pos);
        auto next = [&](std::size_t p) { return match_sequence(n, i + 1, p, k); };
        return match(n.children[i], pos, continuation(next));
    }

    // ECMAScript's RepeatMatcher: captures inside the atom are cleared on every iteration, and an iteration
    // past the minimum that matches the empty string fails.
    bool match_repeat(pattern_regex::node const& n, std::size_t min, std::size_t max, std::size_t pos,
                      continuation const& k) {
        auto const& child = m_regex.m_nodes[n.children[0]];
        if (child.kind == kind::character || child.kind == kind::any || child.kind == kind::char_class) {
            // A one-character atom without captures: the same order of attempts, without the recursion.
            std::size_t count = 0;
            while (count < max && pos + count < m_input.size() && matches_one(child, m_input[pos + count]))
                ++count;
            if (count < min)
                return false;
            if (n.greedy) {
                for (std::size_t c = count + 1; c-- > min;)
                    if (k(pos + c))
                        return true;
                return false;
            }
            for (std::size_t c = min; c <= count; ++c)
                if (k(pos + c))
                    return true;
            return false;
        }
        // 1. If max = 0, return c(x).
        if (max == 0)
            return k(pos);
        // 2. Let d be a continuation that refuses an empty iteration once min is reached, then repeats.
        auto d = [&](std::size_t y) {
            if (min == 0 && y == pos)
                return false;
            return match_repeat(n, min == 0 ? 0 : min - 1, max == unbounded ? unbounded : max - 1, y, k);
        };
        // 3-5. Clear the captures of the atom for this iteration.
        auto const first = m_captures.begin() + static_cast<std::ptrdiff_t>(n.first_capture);
        std::vector<capture> const saved(first, first + static_cast<std::ptrdiff_t>(n.capture_span));
        auto try_atom = [&] {
            std::fill(m_captures.begin() + static_cast<std::ptrdiff_t>(n.first_capture),
                      m_captures.begin() + static_cast<std::ptrdiff_t>(n.first_capture + n.capture_span),
                      std::nullopt);
            if (match(n.children[0], pos, continuation(d)))
                return true;
            std::copy(saved.begin(), saved.end(),
                      m_captures.begin() + static_cast<std::ptrdiff_t>(n.first_capture));
            return false;
        };
        // 6. If min is not zero, the atom must match.
        if (min != 0)
            return try_atom();
        // 7. Lazy: try the continuation first.
        if (!n.greedy)
            return k(pos) || try_atom();
        // 8-9. Greedy: try the atom first.
        return try_atom() || k(pos);
    }
};

// Builds the linear engines' program from the parsed expression, as a Thompson construction in which every
// split lists the alternative ECMAScript tries first as its first target. Paths through the program that
// reach the same instruction at the same position have the same future, so the engines follow only the one
// of higher priority, which is the one a backtracking matcher would have tried first. That holds while the
// future depends on the instruction and the position alone: no backreferences (refused anyway) and no
// repeat that could loop on an empty match, since ECMAScript's rule that such an iteration fails depends
// on where the iteration began. Expressions with such a repeat, other than the ones rewritten below, are
// left to the backtracking engine.
class linear_compiler {
public:
    explicit linear_compiler(pattern_regex const& regex) : m_regex(regex) {}

    // The program, or an empty one when the expression is not one the linear engines take.
    std::vector<pattern_regex::instruction> run() {
        emit(op::save, 0);
        if (!emit_node(m_regex.m_root, false))
            return {};
        emit(op::save, 1);
        emit(op::match);
        // The threads engine keeps up to one thread per instruction, each with its slots; a pattern with
        // so many groups that they would take more than 16 MB a list is left to backtracking.
        if (m_program.size() * 2 * (m_regex.m_capture_count + 1) > max_thread_slots)
            return {};
        return std::move(m_program);
    }

private:
    using kind = pattern_regex::node_kind;
    using op = pattern_regex::op;

    // Instructions allowed in one program: a pattern of several thousand literal characters still fits.
    static constexpr std::size_t max_program = 1u << 16;
    static constexpr std::size_t max_thread_slots = 1u << 21;

    pattern_regex const& m_regex;
    std::vector<pattern_regex::instruction> m_program;

    std::size_t emit(op code, std::size_t x = 0, std::size_t y = 0) {
        m_program.push_back({code, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
        return m_program.size() - 1;
    }

    std::size_t here() const noexcept { return m_program.size(); }

    bool nullable(std::size_t index) const {
        auto const& n = m_regex.m_nodes[index];
        switch (n.kind) {
        case kind::character:
        case kind::any:
        case kind::char_class:
            return false;
        case kind::literal:
            return n.text.empty();
        case kind::sequence:
            return std::all_of(n.children.begin(), n.children.end(), [this](auto c) { return nullable(c); });
        case kind::alternation:
            return std::any_of(n.children.begin(), n.children.end(), [this](auto c) { return nullable(c); });
        case kind::group:
            return nullable(n.children[0]);
        case kind::repeat:
            return n.min == 0 || nullable(n.children[0]);
        default:
            return true;
        }
    }

    static bool one_character(kind k) noexcept {
        return k == kind::character || k == kind::any || k == kind::char_class;
    }

    // Emits a node; with non_empty, only its matches that take at least one character, in the same order.
    // That is what an iteration of a repeat past its minimum may match in ECMAScript, and it is only
    // possible here for a node that is a repeat of one character at least zero times, or a group or a
    // sequence of one term around one: "(.*)?" is matched as "(.+)?".
    bool emit_node(std::size_t index, bool non_empty) {
        if (m_program.size() > max_program)
            return false;
        auto const& n = m_regex.m_nodes[index];
        if (non_empty && nullable(index)) {
            bool const wrapper =
                (n.kind == kind::group) || (n.kind == kind::sequence && n.children.size() == 1);
            bool const one_character_repeat =
                n.kind == kind::repeat && n.min == 0 && one_character(m_regex.m_nodes[n.children[0]].kind);
            if (!wrapper && !one_character_repeat)
                return false;
        } else {
            non_empty = false;
        }
        switch (n.kind) {
        case kind::empty:
            return true;
        case kind::character:
            emit(op::character, n.character);
            return true;
        case kind::any:
            emit(op::any);
            return true;
        case kind::char_class:
            emit(op::char_class, index);
            return true;
        case kind::literal:
            for (char32_t c : n.text)
                emit(op::character, c);
            return true;
        case kind::sequence:
            for (auto child : n.children)
                if (!emit_node(child, non_empty))
                    return false;
            return true;
        case kind::alternation: {
            // split L1, next; L1: first; jump end; next: split L2, next'; ... last alternative.
            std::vector<std::size_t> jumps;
            for (std::size_t i = 0; i + 1 < n.children.size(); ++i) {
                auto const split = emit(op::split);
                m_program[split].x = static_cast<std::uint32_t>(here());
                if (!emit_node(n.children[i], false))
                    return false;
                jumps.push_back(emit(op::jump));
                m_program[split].y = static_cast<std::uint32_t>(here());
            }
            if (!emit_node(n.children.back(), false))
                return false;
            for (auto jump : jumps)
                m_program[jump].x = static_cast<std::uint32_t>(here());
            return true;
        }
        case kind::group:
            if (n.capture < 0)
                return emit_node(n.children[0], non_empty);
            emit(op::save, 2 * static_cast<std::size_t>(n.capture));
            if (!emit_node(n.children[0], non_empty))
                return false;
            emit(op::save, 2 * static_cast<std::size_t>(n.capture) + 1);
            return true;
        case kind::repeat:
            return emit_repeat(n, non_empty ? std::max<std::size_t>(n.min, 1) : n.min);
        case kind::line_begin:
            emit(op::line_begin);
            return true;
        case kind::line_end:
            emit(op::line_end);
            return true;
        case kind::word_boundary:
            emit(op::word_boundary);
            return true;
        case kind::not_word_boundary:
            emit(op::not_word_boundary);
            return true;
        }
        return false;
    }

    // One iteration: the captures inside the atom are cleared first, as in ECMAScript's RepeatMatcher.
    bool emit_iteration(pattern_regex::node const& n, bool past_min) {
        if (n.capture_span != 0)
            emit(op::clear, 2 * n.first_capture, 2 * n.capture_span);
        return emit_node(n.children[0], past_min);
    }

    bool emit_repeat(pattern_regex::node const& n, std::size_t min) {
        // Iterations past the minimum must not match empty (ECMAScript fails them); an atom that could is
        // rewritten by emit_node or refused there, so no loop of the program runs without taking input.
        if (min > max_program || (n.max != unbounded && (n.max < min || n.max - min > max_program)))
            return false;
        for (std::size_t i = 0; i < min; ++i)
            if (!emit_iteration(n, false))
                return false;
        if (n.max == unbounded) {
            // loop: split body, exit (greedy) or exit, body (lazy); body: atom; jump loop.
            auto const loop = emit(op::split);
            auto const body = here();
            if (!emit_iteration(n, true))
                return false;
            emit(op::jump, loop);
            auto const exit = here();
            m_program[loop].x = static_cast<std::uint32_t>(n.greedy ? body : exit);
            m_program[loop].y = static_cast<std::uint32_t>(n.greedy ? exit : body);
            return true;
        }
        std::vector<std::size_t> splits;
        for (std::size_t i = min; i < n.max; ++i) {
            splits.push_back(emit(op::split));
            if (!emit_iteration(n, true) || m_program.size() > max_program)
                return false;
        }
        auto const exit = here();
        for (auto split : splits) {
            m_program[split].x = static_cast<std::uint32_t>(n.greedy ? split + 1 : exit);
            m_program[split].y = static_cast<std::uint32_t>(n.greedy ? exit : split + 1);
        }
        return true;
    }
};

namespace {

// The threads at one position: their instructions in priority order, their slots side by side, and which
// instructions already have a thread (seen == generation).
struct thread_list {
    std::vector<std::uint32_t> pcs;
    std::vector<std::size_t> slots;
    std::vector<std::uint32_t> seen;
    std::uint32_t generation = 0;

    void reset(std::size_t program_size) {
        pcs.clear();
        slots.clear();
        if (seen.size() < program_size)
            seen.resize(program_size, 0);
        if (++generation == 0) {
            std::fill(seen.begin(), seen.end(), 0);
            generation = 1;
        }
    }
};

// The work list of the matcher's add(): an instruction to follow, or a slot to restore once the paths
// through it are done.
struct work_item {
    bool restore;
    std::uint32_t index;
    std::size_t value;
};

// The linear matcher's buffers, kept from one match to the next so that matching a short component does
// not begin with allocations.
struct linear_scratch {
    thread_list lists[2];
    std::vector<std::size_t> slots;
    std::vector<std::size_t> best;
    std::vector<work_item> work;
    std::vector<std::uint64_t> tried;
};

// Pairs of instruction and position the depth-first search remembers at most (a bitmap of 256 KB, and a
// work list that grows with the pairs too); beyond them the threads of thread_matcher, whose memory does not
// grow with the input, take over.
constexpr std::size_t max_tried_pairs = std::size_t{1} << 21;

thread_local linear_scratch scratch;

} // namespace

// Runs a linear program over the input: a list of threads (instruction, capture slots) in priority order,
// advanced one code point at a time. Slots hold positions, unset_slot for "did not take part".
class thread_matcher {
public:
    thread_matcher(pattern_regex const& regex, std::u32string_view input)
        : m_regex(regex), m_program(regex.m_program), m_input(input),
          m_slot_count(2 * (regex.m_capture_count + 1)), m_current(&scratch.lists[0]),
          m_next(&scratch.lists[1]), m_slots(scratch.slots), m_work(scratch.work) {
        m_slots.assign(m_slot_count, unset_slot);
        m_work.clear();
        m_current->reset(m_program.size());
    }

    std::optional<pattern_regex::captures> run() {
        bool const anchored = m_regex.m_anchored;
        bool matched = false;
        auto& best = scratch.best;
        for (std::size_t pos = 0;; ++pos) {
            // As exec() tries each start in turn, a thread starting here ranks below every earlier one.
            if (!matched && (pos == 0 || !anchored)) {
                std::fill(m_slots.begin(), m_slots.end(), unset_slot);
                add(*m_current, 0, pos);
            }
            if (m_current->pcs.empty())
                break;
            m_next->reset(m_program.size());
            for (std::size_t t = 0; t < m_current->pcs.size(); ++t) {
                auto const& in = m_program[m_current->pcs[t]];
                auto const slots = m_current->slots.begin() + static_cast<std::ptrdiff_t>(t * m_slot_count);
                if (in.code == op::match) {
                    // Threads after this one rank below the match; those before it may still match.
                    matched = true;
                    best.assign(slots, slots + static_cast<std::ptrdiff_t>(m_slot_count));
                    break;
                }
                if (pos < m_input.size() && consumes(in, m_input[pos])) {
                    std::copy(slots, slots + static_cast<std::ptrdiff_t>(m_slot_count), m_slots.begin());
                    add(*m_next, m_current->pcs[t] + 1, pos + 1);
                }
            }
            std::swap(m_current, m_next);
            if (pos >= m_input.size())
                break;
        }
        if (!matched)
            return std::nullopt;
        pattern_regex::captures result(m_regex.m_capture_count + 1);
        for (std::size_t i = 0; i < result.size(); ++i)
            if (best[2 * i] != unset_slot && best[2 * i + 1] != unset_slot)
                result[i] = std::pair{best[2 * i], best[2 * i + 1]};
        return result;
    }

private:
    using kind = pattern_regex::node_kind;
    using op = pattern_regex::op;
    static constexpr std::size_t unset_slot = std::numeric_limits<std::size_t>::max();

    pattern_regex const& m_regex;
    std::vector<pattern_regex::instruction> const& m_program;
    std::u32string_view m_input;
    std::size_t m_slot_count;
    thread_list* m_current;
    thread_list* m_next;
    std::vector<std::size_t>& m_slots; // The slots of the thread being followed.
    std::vector<work_item>& m_work;

    char32_t canonical(char32_t c) const noexcept { return m_regex.m_ignore_case ? simple_case_fold(c) : c; }

    bool consumes(pattern_regex::instruction const& in, char32_t c) const noexcept {
        switch (in.code) {
        case op::character:
            return canonical(c) == in.x;
        case op::any:
            return !is_line_terminator(c);
        case op::char_class: {
            auto const& n = m_regex.m_nodes[in.x];
            return in_ranges(n.ranges, canonical(c)) != n.negated;
        }
        default:
            return false;
        }
    }

    bool word_char_before(std::size_t pos) const noexcept {
        return pos > 0 && is_basic_word_char(m_input[pos - 1]);
    }
    bool word_char_at(std::size_t pos) const noexcept {
        return pos < m_input.size() && is_basic_word_char(m_input[pos]);
    }

    // Follows every path from pc that takes no input, in priority order, and adds a thread for each
    // instruction that takes input (or matches) where the list has none yet. m_slots holds the thread's
    // slots and is left as it was.
    void add(thread_list& list, std::uint32_t pc, std::size_t pos) {
        m_work.push_back({false, pc, 0});
        while (!m_work.empty()) {
            auto const w = m_work.back();
            m_work.pop_back();
            if (w.restore) {
                m_slots[w.index] = w.value;
                continue;
            }
            if (list.seen[w.index] == list.generation)
                continue;
            list.seen[w.index] = list.generation;
            auto const& in = m_program[w.index];
            auto const next = w.index + 1;
            switch (in.code) {
            case op::jump:
                m_work.push_back({false, in.x, 0});
                break;
            case op::split:
                m_work.push_back({false, in.y, 0});
                m_work.push_back({false, in.x, 0});
                break;
            case op::save:
                m_work.push_back({true, in.x, m_slots[in.x]});
                m_slots[in.x] = pos;
                m_work.push_back({false, next, 0});
                break;
            case op::clear:
                for (std::uint32_t s = in.x; s < in.x + in.y; ++s) {
                    m_work.push_back({true, s, m_slots[s]});
                    m_slots[s] = unset_slot;
                }
                m_work.push_back({false, next, 0});
                break;
            case op::line_begin:
                if (pos == 0)
                    m_work.push_back({false, next, 0});
                break;
            case op::line_end:
                if (pos == m_input.size())
                    m_work.push_back({false, next, 0});
                break;
            case op::word_boundary:
            case op::not_word_boundary:
                if ((word_char_before(pos) != word_char_at(pos)) == (in.code == op::word_boundary))
                    m_work.push_back({false, next, 0});
                break;
            default:
                list.pcs.push_back(w.index);
                list.slots.insert(list.slots.end(), m_slots.begin(), m_slots.end());
                break;
            }
        }
    }
};

// Runs a linear program depth first, in priority order like a backtracking matcher, but remembers every
// (instruction, position) pair it has followed: a pair reached again has the same future, which already
// failed, so each pair is followed once and the time stays linear. Faster than thread_matcher on short
// input, as no thread copies its slots; its memory grows with the input times the program.
class memo_matcher {
public:
    memo_matcher(pattern_regex const& regex, std::u32string_view input)
        : m_regex(regex), m_program(regex.m_program), m_input(input), m_columns(input.size() + 1),
          m_slots(scratch.slots), m_work(scratch.work), m_tried(scratch.tried) {
        m_slots.assign(2 * (regex.m_capture_count + 1), unset_slot);
        m_work.clear();
        m_tried.assign((m_program.size() * m_columns + 63) / 64, 0);
    }

    static bool fits(pattern_regex const& regex, std::size_t input_size) noexcept {
        return regex.m_program.size() <= max_tried_pairs / (input_size + 1);
    }

    std::optional<pattern_regex::captures> run() {
        bool const anchored = m_regex.m_anchored;
        // Pairs that failed from an earlier start fail from a later one too, so the bitmap is kept.
        std::size_t const last_start = anchored ? 0 : m_input.size();
        for (std::size_t start = 0; start <= last_start; ++start) {
            if (!search(start))
                continue;
            pattern_regex::captures result(m_regex.m_capture_count + 1);
            for (std::size_t i = 0; i < result.size(); ++i)
                if (m_slots[2 * i] != unset_slot && m_slots[2 * i + 1] != unset_slot)
                    result[i] = std::pair{m_slots[2 * i], m_slots[2 * i + 1]};
            return result;
        }
        return std::nullopt;
    }

private:
    using kind = pattern_regex::node_kind;
    using op = pattern_regex::op;
    static constexpr std::size_t unset_slot = std::numeric_limits<std::size_t>::max();

    pattern_regex const& m_regex;
    std::vector<pattern_regex::instruction> const& m_program;
    std::u32string_view m_input;
    std::size_t m_columns;
    std::vector<std::size_t>& m_slots;
    std::vector<work_item>& m_work; // value: the position to follow, or the slot value to restore.
    std::vector<std::uint64_t>& m_tried;

    char32_t canonical(char32_t c) const noexcept { return m_regex.m_ignore_case ? simple_case_fold(c) : c; }

    bool consumes(pattern_regex::instruction const& in, char32_t c) const noexcept {
        switch (in.code) {
        case op::character:
            return canonical(c) == in.x;
        case op::any:
            return !is_line_terminator(c);
        case op::char_class: {
            auto const& n = m_regex.m_nodes[in.x];
            return in_ranges(n.ranges, canonical(c)) != n.negated;
        }
        default:
            return false;
        }
    }

    bool is_word_boundary(std::size_t pos) const noexcept {
        bool const before = pos > 0 && is_basic_word_char(m_input[pos - 1]);
        bool const at = pos < m_input.size() && is_basic_word_char(m_input[pos]);
        return before != at;
    }

    // The first path in priority order from instruction 0 at start that reaches the match, with m_slots as
    // it set them.
    bool search(std::size_t start) {
        m_work.push_back({false, 0, start});
        while (!m_work.empty()) {
            auto const w = m_work.back();
            m_work.pop_back();
            if (w.restore) {
                m_slots[w.index] = w.value;
                continue;
            }
            auto const pos = w.value;
            auto const pair = static_cast<std::size_t>(w.index) * m_columns + pos;
            auto& word = m_tried[pair / 64];
            auto const bit = std::uint64_t{1} << (pair % 64);
            if (word & bit)
                continue;
            word |= bit;
            auto const& in = m_program[w.index];
            auto const next = w.index + 1;
            switch (in.code) {
            case op::character:
            case op::any:
            case op::char_class:
                if (pos < m_input.size() && consumes(in, m_input[pos]))
                    m_work.push_back({false, next, pos + 1});
                break;
            case op::match:
                m_work.clear();
                return true;
            case op::jump:
                m_work.push_back({false, in.x, pos});
                break;
            case op::split:
                m_work.push_back({false, in.y, pos});
                m_work.push_back({false, in.x, pos});
                break;
            case op::save:
                m_work.push_back({true, in.x, m_slots[in.x]});
                m_slots[in.x] = pos;
                m_work.push_back({false, next, pos});
                break;
            case op::clear:
                for (std::uint32_t s = in.x; s < in.x + in.y; ++s) {
                    m_work.push_back({true, s, m_slots[s]});
                    m_slots[s] = unset_slot;
                }
                m_work.push_back({false, next, pos});
                break;
            case op::line_begin:
                if (pos == 0)
                    m_work.push_back({false, next, pos});
                break;
            case op::line_end:
                if (pos == m_input.size())
                    m_work.push_back({false, next, pos});
                break;
            case op::word_boundary:
            case op::not_word_boundary:
                if (is_word_boundary(pos) == (in.code == op::word_boundary))
                    m_work.push_back({false, next, pos});
                break;
            }
        }
        return false;
    }
};

std::expected<pattern_regex, std::string> pattern_regex::compile(std::u32string_view source, bool ignore_case,
                                                                 engine preferred) {
    pattern_regex regex;
    regex_compiler compiler(source, ignore_case, regex);
    auto error = compiler.run();
    if (!error.empty())
        return std::unexpected(std::move(error));
    auto const& root = regex.m_nodes[regex.m_root];
    regex.m_anchored = root.kind == node_kind::sequence && !root.children.empty() &&
                       regex.m_nodes[root.children[0]].kind == node_kind::line_begin;
    if (preferred == engine::linear)
        regex.m_program = linear_compiler(regex).run();
    return regex;
}

std::optional<pattern_regex::captures> pattern_regex::exec_linear(std::u32string_view input,
                                                                  linear_engine which) const {
    if (which == linear_engine::memo && memo_matcher::fits(*this, input.size()))
        return memo_matcher(*this, input).run();
    return thread_matcher(*this, input).run();
}

std::expected<std::optional<pattern_regex::captures>, pattern_regex::exec_error>
pattern_regex::backtrack(std::u32string_view input, std::size_t step_budget) const {
    // A pattern that starts with '^' can only match at index 0; others are tried at every index, as exec
    // does.
    std::size_t const last_start = m_anchored ? 0 : input.size();
    for (std::size_t start = 0; start <= last_start; ++start) {
        regex_matcher matcher(*this, input, step_budget);
        if (matcher.run(start)) {
            auto result = std::move(matcher.captures());
            result[0] = std::pair{start, matcher.end()};
            return result;
        }
        if (matcher.exhausted())
            return std::unexpected(exec_error::too_deep);
    }
    return std::nullopt;
}

std::expected<std::optional<pattern_regex::captures>, pattern_regex::exec_error>
pattern_regex::exec(std::u32string_view input) const {
    if (m_program.empty())
        return backtrack(input, step_budget_base + step_budget_per_code_point * input.size());
    // Backtracking finds the usual match in a few steps, faster than the linear engines get started. It is
    // given a few steps per instruction and code point, far fewer than the linear engines may take, so the
    // two together stay linear; when it runs out, a linear engine answers, and as all are exact the
    // answer is the same either way.
    if (m_anchored) {
        auto quick = backtrack(input, m_program.size() + 2 * input.size());
        if (quick)
            return quick;
    }
    return exec_linear(input, linear_engine::memo);
}

} // namespace url::detail
