// The basic URL parser: one case per parser state, with the rule each state follows written above it. The
// states write the serialisation as they go (url_writer); where a state would append one code point at a
// time to a buffer, it takes the whole run of code points that would come to it at once.

#include "ascii.hpp"
#include "percent_encode_sets.hpp"
#include "url_writer.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace url::detail {

namespace {

constexpr int eof = -1;

constexpr bool is_scheme_code_point(char c) noexcept {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// The code points that end a state's run of code points, one set per state (and per kind of URL where the
// state's rule depends on it), so that a scan looks each byte up once.
namespace run_ends {

// The bytes that `belongs` refuses.
constexpr byte_table all_but(bool (*belongs)(char) noexcept) noexcept {
    byte_table t{};
    for (unsigned c = 0; c < 256; ++c)
        t[c] = !belongs(static_cast<char>(c));
    return t;
}

constexpr byte_table scheme = all_but(is_scheme_code_point);
constexpr byte_table authority = byte_table_of("/?#");
constexpr byte_table special_authority = byte_table_of("/?#\\");
// Brackets end no host, but the host state looks at each of them.
constexpr byte_table host = byte_table_of(":/?#[]");
constexpr byte_table special_host = byte_table_of(":/?#[]\\");
constexpr byte_table port = all_but(is_ascii_digit<char>);
constexpr byte_table file_host = byte_table_of("/\\?#");

// The states that percent-encode their run find its end in the same scan: their encode set with the bytes
// that end the run. Indexed by whether url is special, then by whether a state override is given.
constexpr std::array<std::array<action_table, 2>, 2> path = {{
    {make_actions(encode_set::path, "/?#"), make_actions(encode_set::path, "/")},
    {make_actions(encode_set::path, "/\\?#"), make_actions(encode_set::path, "/\\")},
}};
constexpr action_table opaque_path = make_actions(encode_set::c0_control, "?#");
constexpr std::array<std::array<action_table, 2>, 2> query = {{
    {make_actions(encode_set::query, "#"), make_actions(encode_set::query)},
    {make_actions(encode_set::special_query, "#"), make_actions(encode_set::special_query)},
}};

} // namespace run_ends

// A string starts with a Windows drive letter if its first two code points are one and it ends there or goes
// on with '/', '\', '?' or '#'.
constexpr bool starts_with_windows_drive_letter(std::string_view s) noexcept {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

constexpr bool ascii_iequals(std::string_view a, std::string_view lower) noexcept {
    if (a.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_ascii_lower(a[i]) != lower[i])
            return false;
    return true;
}

// A single-dot URL path segment is "." or an ASCII case-insensitive match for "%2e".
constexpr bool is_single_dot_segment(std::string_view s) noexcept {
    return s == "." || ascii_iequals(s, "%2e");
}

// A double-dot URL path segment is ".." or one of its percent-encoded spellings.
constexpr bool is_double_dot_segment(std::string_view s) noexcept {
    return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// True when some byte of the input is non-ASCII or below U+000E, the bytes that may need the pre-pass's work
// (tab, LF and CR, and bytes that start ill-formed UTF-8). Eight bytes a step: a byte b sets its top bit in
// (b - 0x0E) | b exactly when b >= 0x80 or b < 0x0E; a borrow only runs on from such a byte, so it can only
// add flags after a true one.
bool needs_cleaning(std::string_view input) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t top_bits = 0x8080808080808080;
    std::uint64_t flags = 0;
    std::size_t i = 0;
    for (; i + 8 <= input.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, input.data() + i, 8);
        flags |= (word - ones * 0x0E) | word;
    }
    // The last few bytes, padded with a byte that needs nothing.
    if (i < input.size()) {
        std::uint64_t word = ones * 'a';
        std::memcpy(&word, input.data() + i, input.size() - i);
        flags |= (word - ones * 0x0E) | word;
    }
    return (flags & top_bits) != 0;
}

// Which of the two the input holds, for one that needs cleaning: a non-ASCII byte (only then can it hold
// ill-formed UTF-8) and a byte below U+000E (only then can it hold a tab or newline). A byte b sets its top
// bit in b exactly when b >= 0x80, and in (b - 0x0E) & ~b exactly when b < 0x0E, borrows as above.
struct cleaning {
    bool non_ascii;
    bool low_control;
};

cleaning what_needs_cleaning(std::string_view input) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t top_bits = 0x8080808080808080;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::size_t i = 0;
    for (; i + 8 <= input.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, input.data() + i, 8);
        high |= word;
        low |= (word - ones * 0x0E) & ~word;
    }
    if (i < input.size()) {
        std::uint64_t word = ones * 'a';
        std::memcpy(&word, input.data() + i, input.size() - i);
        high |= word;
        low |= (word - ones * 0x0E) & ~word;
    }
    return {(high & top_bits) != 0, (low & top_bits) != 0};
}

// The index of the first tab, LF or CR at or after `from`, or the input's size. Eight bytes a step where the
// machine is little-endian: the first byte below U+000E in a word is the lowest top bit of
// (word - 0x0E...) & ~word, as no borrow reaches a byte before it.
std::size_t find_tab_or_newline(std::string_view input, std::size_t from) noexcept {
    auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t top_bits = 0x8080808080808080;
        while (i + 8 <= input.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, input.data() + i, 8);
            auto const low = (word - ones * 0x0E) & ~word & top_bits;
            if (low == 0) {
                i += 8;
                continue;
            }
            auto const at = i + static_cast<std::size_t>(std::countr_zero(low)) / 8;
            if (is_tab_or_newline(input[at]))
                return at;
            i = at + 1;
        }
    }
    while (i < input.size() && !is_tab_or_newline(input[i]))
        ++i;
    return i;
}

// The input as a string of scalar values, trimmed of leading and trailing C0 control or space (when `trim`)
// and without ASCII tab or newline. Ill-formed UTF-8 is replaced first: removing a tab first could join the
// bytes on either side of it into a character of their own. Returns the view unchanged when there is
// nothing to do.
std::string_view preprocess_input(std::string_view input, bool trim, std::string& storage) {
    // C0 controls and space are ASCII, so trimming bytes trims code points.
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    bool const clean = !needs_cleaning(input);
    bool const nothing_to_trim =
        !trim || input.empty() || (!is_c0_or_space(input.front()) && !is_c0_or_space(input.back()));
    if (clean && nothing_to_trim)
        return input;
    // A tab alone does not make the UTF-8 check worth its scan, nor a non-ASCII byte the search for tabs.
    auto const work = clean ? cleaning{false, false} : what_needs_cleaning(input);
    if (work.non_ascii && !is_valid_utf8(input)) {
        storage = utf8_decode(input);
        input = storage;
    }
    while (trim && !input.empty() && is_c0_or_space(input.front()))
        input.remove_prefix(1);
    while (trim && !input.empty() && is_c0_or_space(input.back()))
        input.remove_suffix(1);
    if (!work.low_control)
        return input;
    auto next = find_tab_or_newline(input, 0);
    if (next == input.size())
        return input;
    // The runs between tabs and newlines, each appended in one piece.
    std::string cleaned;
    cleaned.reserve(input.size());
    std::size_t run = 0;
    while (next < input.size()) {
        cleaned.append(input.data() + run, next - run);
        run = next + 1;
        next = find_tab_or_newline(input, run);
    }
    cleaned.append(input.data() + run, input.size() - run);
    storage = std::move(cleaned);
    return storage;
}

// Host parses `text` into the URL, in place of the host it has.
bool write_host(url_writer& url, std::string_view text) {
    url.begin_authority();
    url.cut_to_host();
    auto const kind = host_parse(text, !url.is_special(), url.buffer());
    if (!kind)
        return false;
    url.end_host(*kind);
    return true;
}

// The first segment of a list path, or nullopt when the path is empty.
std::optional<std::string_view> first_segment(std::string_view path) {
    if (path.empty())
        return std::nullopt;
    return path.substr(1, path.find('/', 1) - 1);
}

} // namespace

bool is_special_scheme(std::string_view scheme) noexcept {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool basic_url_parse(std::string_view raw_input, url const* base, url& result,
                     std::optional<parser_state> state_override) {
    // NOTE: The steps that only report validation errors are left out; they do not change the result.
    // NOTE: Only UTF-8 is supported as the query encoding, which is what every caller here needs.
    // NOTE: A state override is only given for the host, hostname, port, path start, opaque path, query and
    // fragment states (URL Pattern's canonicalisation); the scheme state's override steps are left out.
    if (state_override == parser_state::scheme_start || state_override == parser_state::scheme)
        return false;

    // 1-3. Strip leading and trailing C0 control or space (only for a new URL: a state override edits a given
    // one, whose component keeps its spaces) and remove all ASCII tab or newline.
    std::string storage;
    std::string_view const input = preprocess_input(raw_input, !state_override, storage);

    url_writer url(result);
    if (!state_override)
        url.buffer().reserve(input.size() + 16);

    // 4. Let state be state override if given, or scheme start state otherwise.
    parser_state state = state_override.value_or(parser_state::scheme_start);

    auto const size = static_cast<std::ptrdiff_t>(input.size());
    auto at = [&](std::ptrdiff_t pointer) {
        return pointer < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)]) : eof;
    };
    auto from = [&](std::ptrdiff_t pointer) {
        return pointer < size ? input.substr(static_cast<std::size_t>(pointer)) : std::string_view{};
    };
    auto remaining = [&](std::ptrdiff_t pointer) { return from(pointer + 1); };
    // The end of the run that starts at pointer and stops at the first code point in `ends`.
    auto run_end = [&](std::ptrdiff_t pointer, byte_table const& ends) {
        return static_cast<std::ptrdiff_t>(find_first_in(ends, input, static_cast<std::size_t>(pointer)));
    };
    auto text = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        return input.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    };

    // 12. Keep running the following state machine by switching on state. If after a run pointer points to
    // the EOF code point, go to the next step. Otherwise, increase pointer by 1 and continue with the state
    // machine.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        int const c = at(pointer);

        switch (state) {
        // scheme start state
        case parser_state::scheme_start:
            if (is_ascii_alpha(c)) {
                // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
                // The scheme state reads the whole scheme, this code point included.
                state = parser_state::scheme;
                --pointer;
            } else {
                // 2. Otherwise, if state override is not given, set state to no scheme state and decrease
                // pointer by 1.
                state = parser_state::no_scheme;
                --pointer;
            }
            break;

        // scheme state
        case parser_state::scheme: {
            // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c, lowercased,
            // to buffer.
            auto const end = run_end(pointer, run_ends::scheme);
            if (at(end) != ':') {
                // 3. Otherwise, if state override is not given, set buffer to the empty string, state to no
                // scheme state, and start over (from the first code point in input).
                state = parser_state::no_scheme;
                pointer = -1;
                break;
            }
            // 2. Otherwise, if c is U+003A (:), then:
            // 2.2. Set url's scheme to buffer.
            auto& out = url.buffer();
            out.clear();
            append_ascii_lowercase(out, text(pointer, end));
            url.end_scheme();
            pointer = end;
            if (url.is_file()) {
                // 2.5. If url's scheme is "file", set state to file state.
                state = parser_state::file;
            } else if (url.is_special() && base != nullptr && base->scheme() == url.scheme()) {
                // 2.6. Otherwise, if url is special, base is non-null, and base's scheme is url's scheme:
                // set state to special relative or authority state.
                state = parser_state::special_relative_or_authority;
            } else if (url.is_special()) {
                // 2.7. Otherwise, if url is special, set state to special authority slashes state.
                state = parser_state::special_authority_slashes;
            } else if (remaining(pointer).starts_with('/')) {
                // 2.8. Otherwise, if remaining starts with an U+002F (/), set state to path or authority
                // state and increase pointer by 1.
                state = parser_state::path_or_authority;
                ++pointer;
            } else {
                // 2.9. Otherwise, set url's path to the empty string and set state to opaque path state.
                url.set_opaque_path();
                state = parser_state::opaque_path;
            }
            break;
        }

        // no scheme state
        case parser_state::no_scheme:
            // 1. If base is null, or base has an opaque path and c is not U+0023 (#), failure.
            if (base == nullptr || (base->has_opaque_path() && c != '#'))
                return false;
            if (base->has_opaque_path()) {
                // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to base's
                // scheme, url's path to base's path, url's query to base's query, url's fragment to the empty
                // string, and set state to fragment state.
                url.copy_from_base(*base, url_writer::base_part::query);
                url.begin_fragment();
                state = parser_state::fragment;
            } else if (base->scheme() != "file") {
                // 3. Otherwise, if base's scheme is not "file", set state to relative state and decrease
                // pointer by 1.
                state = parser_state::relative;
                --pointer;
            } else {
                // 4. Otherwise, set state to file state and decrease pointer by 1.
                state = parser_state::file;
                --pointer;
            }
            break;

        // special relative or authority state
        case parser_state::special_relative_or_authority:
            // 1. If c is U+002F (/) and remaining starts with U+002F (/), set state to special authority
            // ignore slashes state and increase pointer by 1.
            if (c == '/' && remaining(pointer).starts_with('/')) {
                state = parser_state::special_authority_ignore_slashes;
                ++pointer;
            } else {
                // 2. Otherwise, set state to relative state and decrease pointer by 1.
                state = parser_state::relative;
                --pointer;
            }
            break;

        // path or authority state
        case parser_state::path_or_authority:
            // 1. If c is U+002F (/), set state to authority state.
            if (c == '/') {
                state = parser_state::authority;
            } else {
                // 2. Otherwise, set state to path state, and decrease pointer by 1.
                state = parser_state::path;
                --pointer;
            }
            break;

        // relative state
        case parser_state::relative:
            // 1. Assert: base's scheme is not "file".
            // 2. Set url's scheme to base's scheme: here, or with the rest of base's components below.
            if (c == '/' || (base->is_special() && c == '\\')) {
                // 3-4. If c is U+002F (/), or url is special and c is U+005C (\), set state to relative
                // slash state.
                url.set_scheme(base->scheme());
                state = parser_state::relative_slash;
            } else {
                // 5. Otherwise: copy base's username, password, host, port, path and query.
                url.copy_from_base(*base, url_writer::base_part::query);
                if (c == '?') {
                    // 5.2. If c is U+003F (?), set url's query to the empty string, and state to query state.
                    url.drop_query();
                    url.begin_query();
                    state = parser_state::query;
                } else if (c == '#') {
                    // 5.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
                    // fragment state.
                    url.begin_fragment();
                    state = parser_state::fragment;
                } else if (c != eof) {
                    // 5.4. Otherwise, if c is not the EOF code point: set url's query to null, shorten url's
                    // path, set state to path state and decrease pointer by 1.
                    url.drop_query();
                    url.shorten_path();
                    state = parser_state::path;
                    --pointer;
                }
            }
            break;

        // relative slash state
        case parser_state::relative_slash:
            if (url.is_special() && (c == '/' || c == '\\')) {
                // 1. If url is special and c is U+002F (/) or U+005C (\): set state to special authority
                // ignore slashes state.
                state = parser_state::special_authority_ignore_slashes;
            } else if (c == '/') {
                // 2. Otherwise, if c is U+002F (/), set state to authority state.
                state = parser_state::authority;
            } else {
                // 3. Otherwise, set url's username, password, host and port to base's, state to path state,
                // and then, decrease pointer by 1.
                url.copy_from_base(*base, url_writer::base_part::port);
                state = parser_state::path;
                --pointer;
            }
            break;

        // special authority slashes state
        case parser_state::special_authority_slashes:
            // 1. If c is U+002F (/) and remaining starts with U+002F (/), set state to special authority
            // ignore slashes state and increase pointer by 1.
            // 2. Otherwise, set state to special authority ignore slashes state and decrease pointer by 1.
            state = parser_state::special_authority_ignore_slashes;
            if (c == '/' && remaining(pointer).starts_with('/'))
                ++pointer;
            else
                --pointer;
            break;

        // special authority ignore slashes state
        case parser_state::special_authority_ignore_slashes:
            // 1. If c is neither U+002F (/) nor U+005C (\), set state to authority state and decrease pointer
            // by 1.
            if (c != '/' && c != '\\') {
                state = parser_state::authority;
                --pointer;
            }
            // 2. Otherwise, validation error (the slash is skipped).
            break;

        // authority state
        case parser_state::authority: {
            // The state reads up to the first EOF, '/', '?' or '#' (or '\' when url is special). Each '@' in
            // that run turns what came before it into credentials, "%40" in front from the second '@' on, and
            // the first ':' of them all separates username and password; which is the same as taking
            // everything before the last '@' as the credentials and splitting it at its first ':'.
            bool const special = url.is_special();
            auto const end = run_end(pointer, special ? run_ends::special_authority : run_ends::authority);
            auto const authority = text(pointer, end);
            auto const last_at = authority.rfind('@');
            url.begin_authority();
            if (last_at != std::string_view::npos) {
                // 2.1. If atSignSeen is true and buffer is the empty string, host-missing validation error,
                // return failure.
                if (last_at + 1 == authority.size())
                    return false;
                // 1.4. For each codePoint in buffer: the first ':' switches to the password; every other code
                // point is UTF-8 percent-encoded with the userinfo percent-encode set.
                auto const credentials = authority.substr(0, last_at);
                auto const colon = credentials.find(':');
                utf8_percent_encode(url.buffer(), credentials.substr(0, colon), encode_set::userinfo);
                url.end_username();
                if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
                    url.buffer() += ':';
                    utf8_percent_encode(url.buffer(), credentials.substr(colon + 1), encode_set::userinfo);
                }
                pointer += static_cast<std::ptrdiff_t>(last_at);
            } else {
                --pointer;
            }
            url.end_credentials();
            // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to the empty string, and
            // set state to host state.
            state = parser_state::host;
            break;
        }

        // host state and hostname state
        case parser_state::host:
        case parser_state::hostname: {
            if (state_override && url.is_file()) {
                // 1. If state override is given and url's scheme is "file", then decrease pointer by 1 and
                // set state to file host state.
                --pointer;
                state = parser_state::file_host;
                break;
            }
            // 4. Otherwise: track brackets and append c to buffer; a ':' inside brackets is part of the host.
            bool const special = url.is_special();
            auto const& ends = special ? run_ends::special_host : run_ends::host;
            bool inside_brackets = false;
            auto end = run_end(pointer, ends);
            for (; end < size; end = run_end(end + 1, ends)) {
                char const ch = input[static_cast<std::size_t>(end)];
                if (ch == '[')
                    inside_brackets = true;
                else if (ch == ']')
                    inside_brackets = false;
                else if (ch != ':' || !inside_brackets)
                    break;
            }
            auto const host = text(pointer, end);
            if (at(end) == ':') {
                // 2. Otherwise, if c is U+003A (:) and insideBrackets is false:
                // 2.1. If buffer is the empty string, host-missing validation error, return failure.
                // 2.2. If state override is given and state override is hostname state, then return failure.
                if (host.empty() || state_override == parser_state::hostname)
                    return false;
                // 2.3-2.5. Host parse buffer with url is not special; failure is failure. Set state to port
                // state.
                if (!write_host(url, host))
                    return false;
                pointer = end;
                state = parser_state::port;
                break;
            }
            // 3. Otherwise, if c is the EOF code point, '/', '?' or '#', or url is special and c is '\',
            // then decrease pointer by 1, and then:
            pointer = end - 1;
            // 3.1. If url is special and buffer is the empty string, host-missing validation error, return
            // failure.
            if (special && host.empty())
                return false;
            // 3.2. Otherwise, if state override is given, buffer is the empty string, and either url includes
            // credentials or url's port is non-null, return failure.
            if (state_override && host.empty() && url.has_credentials_or_port())
                return false;
            // 3.3-3.5. Host parse buffer with url is not special; failure is failure. Set state to path start
            // state.
            if (!write_host(url, host))
                return false;
            state = parser_state::path_start;
            // 3.6. If state override is given, then return.
            if (state_override)
                return true;
            break;
        }

        // port state
        case parser_state::port: {
            // 1. If c is an ASCII digit, append c to buffer.
            auto const end = run_end(pointer, run_ends::port);
            int const next = at(end);
            if (!(next == eof || next == '/' || next == '?' || next == '#' ||
                  (url.is_special() && next == '\\') || state_override)) {
                // 3. Otherwise, port-invalid validation error, return failure.
                return false;
            }
            // 2. Otherwise, if c is the EOF code point, '/', '?' or '#', url is special and c is '\', or
            // state override is given:
            auto digits = text(pointer, end);
            if (!digits.empty()) {
                // 2.1.1-2.1.2. Let port be the number the digits spell; above 2^16 - 1 is failure.
                digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
                if (digits.size() > 5)
                    return false;
                unsigned port = 0;
                for (char d : digits)
                    port = port * 10 + static_cast<unsigned>(d - '0');
                if (port > 65535)
                    return false;
                // 2.1.3. Set url's port to null, if port is url's scheme's default port; otherwise to port.
                auto const value = static_cast<std::uint16_t>(port);
                url.set_port(default_port(url.scheme()) == value ? std::nullopt : std::optional(value));
                // 2.1.5. If state override is given, then return.
                if (state_override)
                    return true;
            }
            // 2.2. If state override is given, then return failure.
            if (state_override)
                return false;
            // 2.3. Set state to path start state and decrease pointer by 1.
            state = parser_state::path_start;
            pointer = end - 1;
            break;
        }

        // file state
        case parser_state::file:
            // 1. Set url's scheme to "file".
            url.set_scheme("file");
            // 2. Set url's host to the empty string.
            url.begin_authority();
            if (c == '/' || c == '\\') {
                // 3. If c is U+002F (/) or U+005C (\), set state to file slash state.
                state = parser_state::file_slash;
            } else if (base != nullptr && base->scheme() == "file") {
                // 4. Otherwise, if base is non-null and base's scheme is "file": copy base's host, path and
                // query.
                url.copy_from_base(*base, url_writer::base_part::query);
                if (c == '?') {
                    // 4.2. If c is U+003F (?), set url's query to the empty string and state to query state.
                    url.drop_query();
                    url.begin_query();
                    state = parser_state::query;
                } else if (c == '#') {
                    // 4.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
                    // fragment state.
                    url.begin_fragment();
                    state = parser_state::fragment;
                } else if (c != eof) {
                    // 4.4.1. Set url's query to null.
                    url.drop_query();
                    // 4.4.2. If the code point substring from pointer to the end of input does not start with
                    // a Windows drive letter, then shorten url's path.
                    if (!starts_with_windows_drive_letter(from(pointer))) {
                        url.shorten_path();
                    } else {
                        // 4.4.3. Otherwise: validation error, set url's path to « ».
                        url.cut_to_path_start();
                    }
                    // 4.4.4. Set state to path state and decrease pointer by 1.
                    state = parser_state::path;
                    --pointer;
                }
            } else {
                // 5. Otherwise, set state to path state, and decrease pointer by 1.
                state = parser_state::path;
                --pointer;
            }
            break;

        // file slash state
        case parser_state::file_slash:
            if (c == '/' || c == '\\') {
                // 1. If c is U+002F (/) or U+005C (\), set state to file host state.
                state = parser_state::file_host;
            } else {
                if (base != nullptr && base->scheme() == "file") {
                    // 2.1.1. If base is non-null and base's scheme is "file": set url's host to base's host.
                    url.copy_from_base(*base, url_writer::base_part::port);
                    // 2.1.2. If the code point substring from pointer to the end of input does not start with
                    // a Windows drive letter and base's path[0] is a normalized Windows drive letter, then
                    // append base's path[0] to url's path.
                    auto const drive = first_segment(base->pathname());
                    if (!starts_with_windows_drive_letter(from(pointer)) && drive &&
                        is_normalized_windows_drive_letter(*drive)) {
                        url.buffer() += '/';
                        url.buffer() += *drive;
                    }
                }
                // 2.2. Set state to path state, and decrease pointer by 1.
                state = parser_state::path;
                --pointer;
            }
            break;

        // file host state
        case parser_state::file_host: {
            // 2. Append c to buffer, up to the first EOF, '/', '\', '?' or '#'.
            auto const end = run_end(pointer, run_ends::file_host);
            auto const host = text(pointer, end);
            // 1. If c is the EOF code point, '/', '\', '?' or '#', then decrease pointer by 1 and then:
            if (!state_override && is_windows_drive_letter(host)) {
                // 1.1. If state override is not given and buffer is a Windows drive letter, set state to
                // path state. The path state takes buffer as its first segment, so it reads it again.
                state = parser_state::path;
                --pointer;
                break;
            }
            if (host.empty()) {
                // 1.2. Otherwise, if buffer is the empty string, set url's host to the empty string.
                url.begin_authority();
                url.cut_to_host();
                url.end_host(host_kind::empty);
            } else {
                // 1.3. Otherwise, host parse buffer with url is not special; failure is failure. If host is
                // "localhost", set host to the empty string.
                if (!write_host(url, host))
                    return false;
                if (result.host_type() == host_kind::domain && result.host() == "localhost") {
                    url.cut_to_host();
                    url.end_host(host_kind::empty);
                }
            }
            // 1.2.2 and 1.3.5. If state override is given, then return.
            if (state_override)
                return true;
            // 1.3.6. Set buffer to the empty string and state to path start state.
            state = parser_state::path_start;
            pointer = end - 1;
            break;
        }

        // path start state
        case parser_state::path_start:
            if (url.is_special()) {
                // 1. If url is special: set state to path state; if c is neither '/' nor '\', decrease
                // pointer by 1.
                state = parser_state::path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (!state_override && c == '?') {
                // 2. Otherwise, if state override is not given and c is U+003F (?), set url's query to the
                // empty string and state to query state.
                url.begin_query();
                state = parser_state::query;
            } else if (!state_override && c == '#') {
                // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's fragment to the
                // empty string and state to fragment state.
                url.begin_fragment();
                state = parser_state::fragment;
            } else if (c != eof) {
                // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not '/',
                // decrease pointer by 1.
                state = parser_state::path;
                if (c != '/')
                    --pointer;
            } else if (state_override && !url.has_host()) {
                // 5. Otherwise, if state override is given and url's host is null, append the empty string to
                // url's path.
                url.buffer() += '/';
            }
            break;

        // path state
        case parser_state::path: {
            // 2. UTF-8 percent-encode c using the path percent-encode set and append the result to buffer,
            // for every code point up to the one that ends the segment. The segment goes straight into the
            // path, and comes out again when it turns out to be a dot segment.
            bool const special = url.is_special();
            bool const override_given = state_override.has_value();
            auto& out = url.buffer();
            bool const path_was_empty = url.size() == url.path_begin();
            out += '/';
            auto const segment_begin = out.size();
            auto const end = static_cast<std::ptrdiff_t>(utf8_percent_encode_run(
                out, input, static_cast<std::size_t>(pointer), run_ends::path[special][override_given]));
            auto const segment = std::string_view(out).substr(segment_begin);
            // 1. If one of: c is the EOF code point or '/'; url is special and c is '\'; state override is
            // not given and c is '?' or '#':
            int const terminator = at(end);
            bool const slash_like = terminator == '/' || (special && terminator == '\\');
            if (is_double_dot_segment(segment)) {
                // 1.2. If buffer is a double-dot URL path segment: shorten url's path, and if neither c is
                // '/' nor url is special and c is '\', append the empty string to url's path.
                out.resize(segment_begin - 1);
                url.shorten_path();
                if (!slash_like)
                    out += '/';
            } else if (is_single_dot_segment(segment)) {
                // 1.3. Otherwise, if buffer is a single-dot URL path segment and if neither c is '/' nor url
                // is special and c is '\', append the empty string to url's path.
                out.resize(slash_like ? segment_begin - 1 : segment_begin);
            } else if (url.is_file() && path_was_empty && is_windows_drive_letter(segment)) {
                // 1.4.1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
                // letter, then replace the second code point in buffer with U+003A (:).
                out[segment_begin + 1] = ':';
            }
            // 1.4.2. Append buffer to url's path (it is there already). 1.5. Set buffer to the empty string.
            if (terminator == '?') {
                // 1.6. If c is U+003F (?), set url's query to the empty string and state to query state.
                url.begin_query();
                state = parser_state::query;
            } else if (terminator == '#') {
                // 1.7. If c is U+0023 (#), set url's fragment to the empty string and state to fragment
                // state.
                url.begin_fragment();
                state = parser_state::fragment;
            }
            pointer = end;
            break;
        }

        // opaque path state
        case parser_state::opaque_path: {
            // 4. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0 control
            // percent-encode set and append the result to url's path; for every code point up to '?' or '#'.
            auto const end = static_cast<std::ptrdiff_t>(utf8_percent_encode_run(
                url.buffer(), input, static_cast<std::size_t>(pointer), run_ends::opaque_path));
            // 3. If c is U+0020 SPACE: if remaining starts with '?' or '#', append "%20" to url's path. This
            // keeps the space from being stripped when the URL is parsed again. (The space is kept as it is
            // by the C0 control percent-encode set, so it is the last byte written.)
            if (end < size && end > pointer && input[static_cast<std::size_t>(end) - 1] == ' ') {
                url.buffer().pop_back();
                url.buffer() += "%20";
            }
            if (at(end) == '?') {
                // 1. If c is U+003F (?), set url's query to the empty string and state to query state.
                url.begin_query();
                state = parser_state::query;
            } else if (at(end) == '#') {
                // 2. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
                // fragment state.
                url.begin_fragment();
                state = parser_state::fragment;
            }
            pointer = end;
            break;
        }

        // query state
        case parser_state::query: {
            // 1. NOTE: The encoding is always UTF-8 here, so the encoding step is left out, and the buffer
            // goes straight into url's query.
            // 3. Otherwise, if c is not the EOF code point, append c to buffer; everything up to '#' (or the
            // end, with a state override).
            // 2.1-2.2. Percent-encode buffer with the special-query percent-encode set if url is special, the
            // query percent-encode set otherwise, and append the result to url's query.
            auto const end = static_cast<std::ptrdiff_t>(
                utf8_percent_encode_run(url.buffer(), input, static_cast<std::size_t>(pointer),
                                        run_ends::query[url.is_special()][state_override.has_value()]));
            // 2.4. If c is U+0023 (#), set url's fragment to the empty string and state to fragment state.
            if (at(end) == '#') {
                url.begin_fragment();
                state = parser_state::fragment;
            }
            pointer = end;
            break;
        }

        // fragment state
        case parser_state::fragment:
            // 1. If c is not the EOF code point: UTF-8 percent-encode c using the fragment percent-encode set
            // and append the result to url's fragment; for the rest of the input.
            utf8_percent_encode(url.buffer(), from(pointer), encode_set::fragment);
            pointer = size;
            break;
        }

        if (pointer >= size)
            break;
    }
    // 13. Return url.
    if (!state_override)
        url.finish();
    return true;
}

} // namespace url::detail
