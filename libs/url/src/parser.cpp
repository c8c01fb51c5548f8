// The basic URL parser: one case per parser state, with the rule each state follows written above it.

#include "ascii.hpp"
#include "percent_encode_sets.hpp"
#include "url_record.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace url::detail {

namespace {

constexpr int eof = -1;

constexpr bool is_ascii_alpha(int c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_alphanumeric(int c) noexcept {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char to_ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A Windows drive letter is two code points: an ASCII alpha, then ':' or '|'.
constexpr bool is_windows_drive_letter(std::string_view s) noexcept {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// A normalized Windows drive letter is a Windows drive letter whose second code point is ':'.
constexpr bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// A string starts with a Windows drive letter if its first two code points are one and it ends there or goes
// on with '/', '\', '?' or '#'.
constexpr bool starts_with_windows_drive_letter(std::string_view s) noexcept {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
        return false;
    }
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

constexpr bool ascii_iequals(std::string_view a, std::string_view lower) noexcept {
    if (a.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lower(a[i]) != lower[i]) {
            return false;
        }
    }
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

// To shorten a URL's path: a file URL keeps a lone normalized drive letter, otherwise the last item goes.
void shorten_path(url_record& url) {
    // 1. Assert: url does not have an opaque path.
    // 2. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive letter,
    // return.
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    // 3. Remove path's last item, if any.
    if (!url.path.empty()) {
        url.path.pop_back();
    }
}

// Removes leading and trailing C0 control or space (when `trim`), then every ASCII tab or newline, and makes
// the input well-formed UTF-8. Returns the view unchanged when there is nothing to do.
std::string_view preprocess_input(std::string_view input, bool trim, std::string& storage) {
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (trim && !input.empty() && is_c0_or_space(input.front())) {
        input.remove_prefix(1);
    }
    while (trim && !input.empty() && is_c0_or_space(input.back())) {
        input.remove_suffix(1);
    }
    // Three byte searches and an OR over all bytes are much cheaper than a combined loop with branches.
    bool const has_tab_or_newline = input.find('\t') != std::string_view::npos ||
                                    input.find('\n') != std::string_view::npos ||
                                    input.find('\r') != std::string_view::npos;
    unsigned char all_bits = 0;
    for (char c : input) {
        all_bits = static_cast<unsigned char>(all_bits | static_cast<unsigned char>(c));
    }
    bool const valid = all_bits < 0x80 || is_valid_utf8(input);
    if (!has_tab_or_newline && valid) {
        return input;
    }
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') {
            cleaned += c;
        }
    }
    storage = valid ? std::move(cleaned) : utf8_decode(cleaned);
    return storage;
}

} // namespace

bool is_special_scheme(std::string_view scheme) noexcept {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

bool basic_url_parse(std::string_view raw_input, url_record const* base, url_record& url,
                     std::optional<parser_state> state_override) {
    // NOTE: The steps that only report validation errors are left out; they do not change the result.
    // NOTE: Only UTF-8 is supported as the query encoding, which is what every caller here needs.

    // 1-3. Strip leading and trailing C0 control or space (only for a new URL: a state override edits a given
    // one, whose component keeps its spaces) and remove all ASCII tab or newline.
    std::string storage;
    std::string_view const input = preprocess_input(raw_input, !state_override, storage);

    // 4. Let state be state override if given, or scheme start state otherwise.
    parser_state state = state_override.value_or(parser_state::scheme_start);

    // 7-11. Let buffer be the empty string, and atSignSeen, insideBrackets, passwordTokenSeen be false.
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;

    auto const size = static_cast<std::ptrdiff_t>(input.size());
    auto remaining = [&](std::ptrdiff_t pointer) {
        auto const next = static_cast<std::size_t>(pointer + 1);
        return next <= input.size() ? input.substr(next) : std::string_view{};
    };

    // 12. Keep running the following state machine by switching on state. If after a run pointer points to
    // the EOF code point, go to the next step. Otherwise, increase pointer by 1 and continue with the state
    // machine.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        int const c =
            pointer < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)]) : eof;

        switch (state) {
        // scheme start state
        case parser_state::scheme_start:
            // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
            if (is_ascii_alpha(c)) {
                buffer += to_ascii_lower(static_cast<char>(c));
                state = parser_state::scheme;
            } else if (!state_override) {
                // 2. Otherwise, if state override is not given, set state to no scheme state and decrease
                // pointer by 1.
                state = parser_state::no_scheme;
                --pointer;
            } else {
                // 3. Otherwise, return failure.
                return false;
            }
            break;

        // scheme state
        case parser_state::scheme:
            // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c, lowercased,
            // to buffer.
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                buffer += to_ascii_lower(static_cast<char>(c));
            } else if (c == ':') {
                // 2. Otherwise, if c is U+003A (:), then:
                // 2.1. If state override is given: changing between special and non-special schemes, adding
                // credentials or a port to file, or emptying a file host is refused.
                if (state_override) {
                    if (url.is_special() != is_special_scheme(buffer)) {
                        return true;
                    }
                    if ((url.includes_credentials() || url.port) && buffer == "file") {
                        return true;
                    }
                    if (url.scheme == "file" && url.host.kind == host_kind::empty) {
                        return true;
                    }
                }
                // 2.2. Set url's scheme to buffer.
                url.set_scheme(std::move(buffer));
                // 2.3. If state override is given: drop a default port and return.
                if (state_override) {
                    if (url.port && url.port == default_port(url.scheme)) {
                        url.port.reset();
                    }
                    return true;
                }
                // 2.4. Set buffer to the empty string.
                buffer.clear();
                if (url.scheme == "file") {
                    // 2.5. If url's scheme is "file", set state to file state.
                    state = parser_state::file;
                } else if (url.is_special() && base != nullptr && base->scheme == url.scheme) {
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
                    url.opaque_path = true;
                    url.opaque_path_text.clear();
                    state = parser_state::opaque_path;
                }
            } else if (!state_override) {
                // 3. Otherwise, if state override is not given, set buffer to the empty string, state to no
                // scheme state, and start over (from the first code point in input).
                buffer.clear();
                state = parser_state::no_scheme;
                pointer = -1;
            } else {
                // 4. Otherwise, return failure.
                return false;
            }
            break;

        // no scheme state
        case parser_state::no_scheme:
            // 1. If base is null, or base has an opaque path and c is not U+0023 (#), failure.
            if (base == nullptr || (base->opaque_path && c != '#')) {
                return false;
            }
            if (base->opaque_path && c == '#') {
                // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to base's
                // scheme, url's path to base's path, url's query to base's query, url's fragment to the empty
                // string, and set state to fragment state.
                url.set_scheme(base->scheme);
                url.opaque_path = true;
                url.opaque_path_text = base->opaque_path_text;
                url.query = base->query;
                url.fragment.emplace();
                state = parser_state::fragment;
            } else if (base->scheme != "file") {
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
            // 2. Set url's scheme to base's scheme.
            url.set_scheme(base->scheme);
            if (c == '/') {
                // 3. If c is U+002F (/), set state to relative slash state.
                state = parser_state::relative_slash;
            } else if (url.is_special() && c == '\\') {
                // 4. Otherwise, if url is special and c is U+005C (\), set state to relative slash state.
                state = parser_state::relative_slash;
            } else {
                // 5. Otherwise: copy base's username, password, host, port, path and query.
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    // 5.2. If c is U+003F (?), set url's query to the empty string, and state to query state.
                    url.query.emplace();
                    state = parser_state::query;
                } else if (c == '#') {
                    // 5.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
                    // fragment state.
                    url.fragment.emplace();
                    state = parser_state::fragment;
                } else if (c != eof) {
                    // 5.4. Otherwise, if c is not the EOF code point: set url's query to null, shorten url's
                    // path, set state to path state and decrease pointer by 1.
                    url.query.reset();
                    shorten_path(url);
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
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                state = parser_state::path;
                --pointer;
            }
            break;

        // special authority slashes state
        case parser_state::special_authority_slashes:
            // 1. If c is U+002F (/) and remaining starts with U+002F (/), set state to special authority
            // ignore slashes state and increase pointer by 1.
            if (c == '/' && remaining(pointer).starts_with('/')) {
                state = parser_state::special_authority_ignore_slashes;
                ++pointer;
            } else {
                // 2. Otherwise, set state to special authority ignore slashes state and decrease pointer
                // by 1.
                state = parser_state::special_authority_ignore_slashes;
                --pointer;
            }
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
        case parser_state::authority:
            if (c == '@') {
                // 1. If c is U+0040 (@), then:
                // 1.2. If atSignSeen is true, then prepend "%40" to buffer.
                if (at_sign_seen) {
                    buffer.insert(0, "%40");
                }
                // 1.3. Set atSignSeen to true.
                at_sign_seen = true;
                // 1.4. For each codePoint in buffer: the first ':' (when passwordTokenSeen is false) switches
                // to the password; every other code point is UTF-8 percent-encoded with the userinfo
                // percent-encode set and appended to the password or the username.
                for (std::size_t i = 0; i < buffer.size(); ++i) {
                    if (buffer[i] == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    std::string& target = password_token_seen ? url.password : url.username;
                    utf8_percent_encode(target, std::string_view(buffer).substr(i, 1), encode_set::userinfo);
                }
                // 1.5. Set buffer to the empty string.
                buffer.clear();
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
                // 2. Otherwise, if c is the EOF code point, '/', '?' or '#', or url is special and c is '\':
                // 2.1. If atSignSeen is true and buffer is the empty string, host-missing validation error,
                // return failure.
                if (at_sign_seen && buffer.empty()) {
                    return false;
                }
                // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to the empty string,
                // and set state to host state.
                pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = parser_state::host;
            } else {
                // 3. Otherwise, append c to buffer. The code points up to the next one this state looks at
                // all come here, so they are appended as one run.
                auto const rest = input.substr(static_cast<std::size_t>(pointer));
                std::size_t run = 1;
                while (run < rest.size() && rest[run] != '@' && rest[run] != '/' && rest[run] != '?' &&
                       rest[run] != '#' && !(url.is_special() && rest[run] == '\\')) {
                    ++run;
                }
                buffer.append(rest.substr(0, run));
                pointer += static_cast<std::ptrdiff_t>(run) - 1;
            }
            break;

        // host state and hostname state
        case parser_state::host:
        case parser_state::hostname:
            if (state_override && url.scheme == "file") {
                // 1. If state override is given and url's scheme is "file", then decrease pointer by 1 and
                // set state to file host state.
                --pointer;
                state = parser_state::file_host;
            } else if (c == ':' && !inside_brackets) {
                // 2. Otherwise, if c is U+003A (:) and insideBrackets is false:
                // 2.1. If buffer is the empty string, host-missing validation error, return failure.
                if (buffer.empty()) {
                    return false;
                }
                // 2.2. If state override is given and state override is hostname state, then return failure.
                if (state_override == parser_state::hostname) {
                    return false;
                }
                // 2.3. Let host be the result of host parsing buffer with url is not special.
                auto host = host_parse(buffer, !url.is_special());
                // 2.4. If host is failure, then return failure.
                if (!host) {
                    return false;
                }
                // 2.5. Set url's host to host, buffer to the empty string, and state to port state.
                url.host = std::move(*host);
                buffer.clear();
                state = parser_state::port;
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
                // 3. Otherwise, if c is the EOF code point, '/', '?' or '#', or url is special and c is '\',
                // then decrease pointer by 1, and then:
                --pointer;
                // 3.1. If url is special and buffer is the empty string, host-missing validation error,
                // return failure.
                if (url.is_special() && buffer.empty()) {
                    return false;
                }
                // 3.2. Otherwise, if state override is given, buffer is the empty string, and either url
                // includes credentials or url's port is non-null, return failure.
                if (state_override && buffer.empty() && (url.includes_credentials() || url.port)) {
                    return false;
                }
                // 3.3. Let host be the result of host parsing buffer with url is not special.
                auto host = host_parse(buffer, !url.is_special());
                // 3.4. If host is failure, then return failure.
                if (!host) {
                    return false;
                }
                // 3.5. Set url's host to host, buffer to the empty string, and state to path start state.
                url.host = std::move(*host);
                buffer.clear();
                state = parser_state::path_start;
                // 3.6. If state override is given, then return.
                if (state_override) {
                    return true;
                }
            } else {
                // 4. Otherwise: track brackets and append c to buffer.
                if (c == '[') {
                    inside_brackets = true;
                }
                if (c == ']') {
                    inside_brackets = false;
                }
                // The code points up to the next one this state looks at are appended as one run.
                auto const rest = input.substr(static_cast<std::size_t>(pointer));
                std::size_t run = 1;
                while (run < rest.size() && rest[run] != '[' && rest[run] != ']' && rest[run] != ':' &&
                       rest[run] != '/' && rest[run] != '?' && rest[run] != '#' &&
                       !(url.is_special() && rest[run] == '\\')) {
                    ++run;
                }
                buffer.append(rest.substr(0, run));
                pointer += static_cast<std::ptrdiff_t>(run) - 1;
            }
            break;

        // port state
        case parser_state::port:
            if (is_ascii_digit(c)) {
                // 1. If c is an ASCII digit, append c to buffer.
                buffer += static_cast<char>(c);
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\') ||
                       state_override) {
                // 2. Otherwise, if c is the EOF code point, '/', '?' or '#', url is special and c is '\', or
                // state override is given:
                if (!buffer.empty()) {
                    // 2.1.1. Let port be the mathematical integer value that is represented by buffer in
                    // radix-10 using ASCII digits for digits with values 0 through 9.
                    // 2.1.2. If port is greater than 2^16 - 1, port-out-of-range validation error, return
                    // failure.
                    auto const first_digit = buffer.find_first_not_of('0');
                    std::string_view digits = first_digit == std::string::npos
                                                  ? std::string_view("0")
                                                  : std::string_view(buffer).substr(first_digit);
                    if (digits.size() > 5) {
                        return false;
                    }
                    unsigned long port = 0;
                    for (char d : digits) {
                        port = port * 10 + static_cast<unsigned long>(d - '0');
                    }
                    if (port > 65535) {
                        return false;
                    }
                    // 2.1.3. Set url's port to null, if port is url's scheme's default port; otherwise to
                    // port.
                    auto const value = static_cast<std::uint16_t>(port);
                    if (default_port(url.scheme) == value) {
                        url.port.reset();
                    } else {
                        url.port = value;
                    }
                    // 2.1.4. Set buffer to the empty string.
                    buffer.clear();
                    // 2.1.5. If state override is given, then return.
                    if (state_override) {
                        return true;
                    }
                }
                // 2.2. If state override is given, then return failure.
                if (state_override) {
                    return false;
                }
                // 2.3. Set state to path start state and decrease pointer by 1.
                state = parser_state::path_start;
                --pointer;
            } else {
                // 3. Otherwise, port-invalid validation error, return failure.
                return false;
            }
            break;

        // file state
        case parser_state::file:
            // 1. Set url's scheme to "file".
            url.set_scheme("file");
            // 2. Set url's host to the empty string.
            url.host = host_value{host_kind::empty, {}};
            if (c == '/' || c == '\\') {
                // 3. If c is U+002F (/) or U+005C (\), set state to file slash state.
                state = parser_state::file_slash;
            } else if (base != nullptr && base->scheme == "file") {
                // 4. Otherwise, if base is non-null and base's scheme is "file": copy base's host, path and
                // query.
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    // 4.2. If c is U+003F (?), set url's query to the empty string and state to query state.
                    url.query.emplace();
                    state = parser_state::query;
                } else if (c == '#') {
                    // 4.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
                    // fragment state.
                    url.fragment.emplace();
                    state = parser_state::fragment;
                } else if (c != eof) {
                    // 4.4. Otherwise, if c is not the EOF code point:
                    // 4.4.1. Set url's query to null.
                    url.query.reset();
                    // 4.4.2. If the code point substring from pointer to the end of input does not start with
                    // a Windows drive letter, then shorten url's path.
                    if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer)))) {
                        shorten_path(url);
                    } else {
                        // 4.4.3. Otherwise: validation error, set url's path to « ».
                        url.path.clear();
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
                // 2. Otherwise:
                if (base != nullptr && base->scheme == "file") {
                    // 2.1. If base is non-null and base's scheme is "file": set url's host to base's host.
                    url.host = base->host;
                    // 2.1.2. If the code point substring from pointer to the end of input does not start with
                    // a Windows drive letter and base's path[0] is a normalized Windows drive letter, then
                    // append base's path[0] to url's path.
                    if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer))) &&
                        !base->path.empty() && is_normalized_windows_drive_letter(base->path[0])) {
                        url.path.push_back(base->path[0]);
                    }
                }
                // 2.2. Set state to path state, and decrease pointer by 1.
                state = parser_state::path;
                --pointer;
            }
            break;

        // file host state
        case parser_state::file_host:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                // 1. If c is the EOF code point, '/', '\', '?' or '#', then decrease pointer by 1 and then:
                --pointer;
                if (!state_override && is_windows_drive_letter(buffer)) {
                    // 1.1. If state override is not given and buffer is a Windows drive letter,
                    // file-invalid-Windows-drive-letter-host validation error, set state to path state. The
                    // buffer is deliberately kept: the path state uses it as the first segment.
                    state = parser_state::path;
                } else if (buffer.empty()) {
                    // 1.2. Otherwise, if buffer is the empty string: set url's host to the empty string; if
                    // state override is given, return; set state to path start state.
                    url.host = host_value{host_kind::empty, {}};
                    if (state_override) {
                        return true;
                    }
                    state = parser_state::path_start;
                } else {
                    // 1.3. Otherwise: host parse buffer with url is not special; "localhost" becomes the
                    // empty host.
                    auto host = host_parse(buffer, !url.is_special());
                    if (!host) {
                        return false;
                    }
                    if (host->kind == host_kind::domain && host->text == "localhost") {
                        host = host_value{host_kind::empty, {}};
                    }
                    url.host = std::move(*host);
                    // 1.3.5. If state override is given, then return.
                    if (state_override) {
                        return true;
                    }
                    // 1.3.6. Set buffer to the empty string and state to path start state.
                    buffer.clear();
                    state = parser_state::path_start;
                }
            } else {
                // 2. Otherwise, append c to buffer.
                buffer += static_cast<char>(c);
            }
            break;

        // path start state
        case parser_state::path_start:
            if (url.is_special()) {
                // 1. If url is special: set state to path state; if c is neither '/' nor '\', decrease
                // pointer by 1.
                state = parser_state::path;
                if (c != '/' && c != '\\') {
                    --pointer;
                }
            } else if (!state_override && c == '?') {
                // 2. Otherwise, if state override is not given and c is U+003F (?), set url's query to the
                // empty string and state to query state.
                url.query.emplace();
                state = parser_state::query;
            } else if (!state_override && c == '#') {
                // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's fragment to the
                // empty string and state to fragment state.
                url.fragment.emplace();
                state = parser_state::fragment;
            } else if (c != eof) {
                // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not '/',
                // decrease pointer by 1.
                state = parser_state::path;
                if (c != '/') {
                    --pointer;
                }
            } else if (state_override && url.host.kind == host_kind::none) {
                // 5. Otherwise, if state override is given and url's host is null, append the empty string to
                // url's path.
                url.path.emplace_back();
            }
            break;

        // path state
        case parser_state::path: {
            bool const slash_like = c == '/' || (url.is_special() && c == '\\');
            if (c == eof || slash_like || (!state_override && (c == '?' || c == '#'))) {
                // 1. If one of: c is the EOF code point or '/'; url is special and c is '\'; state override
                // is not given and c is '?' or '#':
                if (is_double_dot_segment(buffer)) {
                    // 1.2. If buffer is a double-dot URL path segment: shorten url's path, and if neither c
                    // is
                    // '/' nor url is special and c is '\', append the empty string to url's path.
                    shorten_path(url);
                    if (!slash_like) {
                        url.path.emplace_back();
                    }
                } else if (is_single_dot_segment(buffer) && !slash_like) {
                    // 1.3. Otherwise, if buffer is a single-dot URL path segment and if neither c is '/' nor
                    // url is special and c is '\', append the empty string to url's path.
                    url.path.emplace_back();
                } else if (!is_single_dot_segment(buffer)) {
                    // 1.4. Otherwise, if buffer is not a single-dot URL path segment:
                    // 1.4.1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
                    // letter, then replace the second code point in buffer with U+003A (:).
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
                        buffer[1] = ':';
                    }
                    // 1.4.2. Append buffer to url's path.
                    url.path.push_back(std::move(buffer));
                }
                // 1.5. Set buffer to the empty string.
                buffer.clear();
                if (c == '?') {
                    // 1.6. If c is U+003F (?), set url's query to the empty string and state to query state.
                    url.query.emplace();
                    state = parser_state::query;
                }
                if (c == '#') {
                    // 1.7. If c is U+0023 (#), set url's fragment to the empty string and state to fragment
                    // state.
                    url.fragment.emplace();
                    state = parser_state::fragment;
                }
            } else {
                // 2. Otherwise: UTF-8 percent-encode c using the path percent-encode set and append the
                // result to buffer. The code points up to the next one that ends the segment all take this
                // branch, so they are encoded as one run.
                auto const rest = input.substr(static_cast<std::size_t>(pointer));
                std::size_t run = 1;
                while (run < rest.size()) {
                    char const next = rest[run];
                    if (next == '/' || (url.is_special() && next == '\\') ||
                        (!state_override && (next == '?' || next == '#'))) {
                        break;
                    }
                    ++run;
                }
                utf8_percent_encode(buffer, rest.substr(0, run), encode_set::path);
                pointer += static_cast<std::ptrdiff_t>(run) - 1;
            }
            break;
        }

        // opaque path state
        case parser_state::opaque_path:
            if (c == '?') {
                // 1. If c is U+003F (?), set url's query to the empty string and state to query state.
                url.query.emplace();
                state = parser_state::query;
            } else if (c == '#') {
                // 2. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
                // fragment state.
                url.fragment.emplace();
                state = parser_state::fragment;
            } else if (c == ' ') {
                // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with '?' or '#', append "%20" to
                // url's path; otherwise append U+0020 SPACE. This keeps the space from being stripped when
                // the URL is parsed again.
                auto const rest = remaining(pointer);
                if (rest.starts_with('?') || rest.starts_with('#')) {
                    url.opaque_path_text += "%20";
                } else {
                    url.opaque_path_text += ' ';
                }
            } else if (c != eof) {
                // 4. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0 control
                // percent-encode set and append the result to url's path.
                auto const byte = static_cast<unsigned char>(c);
                if (in_encode_set(byte, encode_set::c0_control)) {
                    append_percent_encoded_byte(url.opaque_path_text, byte);
                } else {
                    url.opaque_path_text += static_cast<char>(c);
                }
            }
            break;

        // query state
        case parser_state::query:
            // 1. NOTE: The encoding is always UTF-8 here, so the encoding step is left out.
            if ((!state_override && c == '#') || c == eof) {
                // 2. If one of: state override is not given and c is '#'; c is the EOF code point:
                // 2.1. Let queryPercentEncodeSet be the special-query percent-encode set if url is special;
                // otherwise the query percent-encode set.
                auto const set = url.is_special() ? encode_set::special_query : encode_set::query;
                // 2.2. Percent-encode after encoding buffer and append the result to url's query.
                if (!url.query) {
                    url.query.emplace();
                }
                utf8_percent_encode(*url.query, buffer, set);
                // 2.3. Set buffer to the empty string.
                buffer.clear();
                // 2.4. If c is U+0023 (#), set url's fragment to the empty string and state to fragment
                // state.
                if (c == '#') {
                    url.fragment.emplace();
                    state = parser_state::fragment;
                }
            } else if (c != eof) {
                // 3. Otherwise, if c is not the EOF code point, append c to buffer. Everything up to the next
                // '#' (or the end) takes this branch, so it is appended at once.
                auto const rest = input.substr(static_cast<std::size_t>(pointer));
                auto const run = state_override ? rest.size() : std::min(rest.find('#'), rest.size());
                buffer.append(rest.substr(0, run));
                pointer += static_cast<std::ptrdiff_t>(run) - 1;
            }
            break;

        // fragment state
        case parser_state::fragment:
            // 1. If c is not the EOF code point: UTF-8 percent-encode c using the fragment percent-encode set
            // and append the result to url's fragment.
            if (c != eof) {
                if (!url.fragment) {
                    url.fragment.emplace();
                }
                // The rest of the input all takes this branch, so it is encoded as one run.
                utf8_percent_encode(*url.fragment, input.substr(static_cast<std::size_t>(pointer)),
                                    encode_set::fragment);
                pointer = size - 1;
            }
            break;
        }

        if (pointer >= size) {
            break;
        }
    }
    // 13. Return url.
    return true;
}

} // namespace url::detail
