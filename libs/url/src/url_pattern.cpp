// URL Pattern: the constructor-string parser, component canonicalisation through the URL parser, processing
// of inits, and matching through the regular-expression subset in pattern_regex. The pattern language itself
// is parsed in pattern_parser.

#include "ascii.hpp"
#include "pattern_parser.hpp"
#include "pattern_regex.hpp"
#include "percent_encode_sets.hpp"
#include "unicode.hpp"
#include "url_writer.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <url/percent_encoding.hpp>
#include <url/url_pattern.hpp>

namespace url {

namespace {

using detail::parser_state;
using detail::pattern_regex;
using detail::url_writer;

using detail::default_options;
using detail::encoding_callback;
using detail::error;
using detail::escape_a_pattern_string;
using detail::generate_a_pattern_string;
using detail::generate_a_regular_expression_and_name_list;
using detail::hostname_options;
using detail::parse_a_pattern_string;
using detail::part_type;
using detail::pathname_options;
using detail::pattern_options;
using detail::to_code_points;
using detail::to_utf8;
using detail::token;
using detail::token_type;
using detail::tokenize;
using detail::tokenize_policy;
using detail::u32;
using detail::u32_view;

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
    if (!parts)
        return std::unexpected(parts.error());
    // 2. Let (regular expression string, name list) be the result of running generate a regular expression
    // and name list given part list and options.
    auto [regexp_string, names] = generate_a_regular_expression_and_name_list(*parts, options);
    // 7-8. Let has regexp groups be whether some part is of type "regexp".
    bool const has_regexp_groups =
        std::any_of(parts->begin(), parts->end(), [](auto const& p) { return p.type == part_type::regexp; });
    // 3-5. Compile the regular expression with the 'v' flag, and 'i' with ignore case; failure is an error.
    // The supported subset of regular expressions is smaller than ECMAScript's; what it cannot match exactly
    // is an error too. What the syntax generates for wildcards and named groups is matched in linear time,
    // so a long input never makes them give up; only a regexp group that the pattern's author writes is
    // matched by backtracking, within its step budget.
    auto const engine =
        has_regexp_groups ? pattern_regex::engine::backtracking : pattern_regex::engine::linear;
    auto regex = pattern_regex::compile(regexp_string, options.ignore_case, engine);
    if (!regex) {
        // Long expressions are cut in the message; the reason is what matters.
        auto shown = to_utf8(regexp_string);
        if (shown.size() > 200)
            shown = shown.substr(0, 200) + "...";
        return error("unsupported or invalid regular expression /" + shown + "/: " + regex.error());
    }
    // 6. Let pattern string be the result of running generate a pattern string given part list and options.
    url_pattern_component component{
        to_utf8(generate_a_pattern_string(*parts, options)), std::move(*regex), {}, has_regexp_groups};
    for (auto const& name : names)
        component.group_names.push_back(to_utf8(name));
    return component;
}

using canonicalizer = std::expected<std::string, pattern_error> (*)(std::string_view);

std::expected<std::string, pattern_error> canonicalize_a_protocol(std::string_view value) {
    if (value.empty())
        return std::string();
    auto const parsed = parse(std::string(value) + "://dummy.test");
    if (!parsed)
        return error("invalid protocol '" + std::string(value) + "'");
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
    if (value.empty())
        return std::string();
    auto dummy = url_writer::with_scheme(protocol && !protocol->empty() ? *protocol : "https");
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::hostname))
        return error("invalid hostname '" + std::string(value) + "'");
    return std::string(dummy.host());
}

std::expected<std::string, pattern_error> canonicalize_a_hostname(std::string_view value) {
    return canonicalize_a_hostname_for(value, std::nullopt);
}

std::expected<std::string, pattern_error> canonicalize_an_ipv6_hostname(std::string_view value) {
    std::string result;
    for (char c : value) {
        if (!detail::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':')
            return error("invalid IPv6 hostname '" + std::string(value) + "'");
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

std::expected<std::string, pattern_error> canonicalize_a_port_for(std::string_view value,
                                                                  std::optional<std::string_view> protocol) {
    if (value.empty())
        return std::string();
    auto dummy = url_writer::with_scheme(protocol.value_or(""));
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::port))
        return error("invalid port '" + std::string(value) + "'");
    return dummy.port() ? std::to_string(*dummy.port()) : std::string();
}

std::expected<std::string, pattern_error> canonicalize_a_port(std::string_view value) {
    return canonicalize_a_port_for(value, std::nullopt);
}

std::expected<std::string, pattern_error> canonicalize_a_pathname(std::string_view value) {
    if (value.empty())
        return std::string();
    bool const leading_slash = value.front() == '/';
    std::string const modified = (leading_slash ? std::string() : std::string("/-")) + std::string(value);
    auto dummy = url_writer::with_scheme("");
    if (!detail::basic_url_parse(modified, nullptr, dummy, parser_state::path_start))
        return error("invalid pathname '" + std::string(value) + "'");
    std::string result(dummy.pathname());
    if (!leading_slash)
        result.erase(0, 2);
    return result;
}

std::expected<std::string, pattern_error> canonicalize_an_opaque_pathname(std::string_view value) {
    if (value.empty())
        return std::string();
    auto dummy = url_writer::with_scheme("");
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::opaque_path))
        return error("invalid pathname '" + std::string(value) + "'");
    return std::string(dummy.pathname());
}

std::expected<std::string, pattern_error> canonicalize_a_search(std::string_view value) {
    if (value.empty())
        return std::string();
    auto dummy = url_writer::with_scheme("");
    url_writer(dummy).begin_query();
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::query))
        return error("invalid search '" + std::string(value) + "'");
    return std::string(dummy.query().value_or(""));
}

std::expected<std::string, pattern_error> canonicalize_a_hash(std::string_view value) {
    if (value.empty())
        return std::string();
    auto dummy = url_writer::with_scheme("");
    url_writer(dummy).begin_fragment();
    if (!detail::basic_url_parse(value, nullptr, dummy, parser_state::fragment))
        return error("invalid hash '" + std::string(value) + "'");
    return std::string(dummy.fragment().value_or(""));
}

encoding_callback code_point_callback(canonicalizer canonicalize) {
    return [canonicalize](u32_view value) -> std::expected<u32, pattern_error> {
        auto result = canonicalize(to_utf8(value));
        if (!result)
            return std::unexpected(result.error());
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
    // An input too deep for the backtracking matcher of a regexp group to decide is reported as no match: for
    // an allow-list that is the safe answer, and the alternative is a stack overflow.
    if (!exec_result || !*exec_result)
        return std::nullopt;
    auto const& captures = *exec_result;
    url_pattern_component_result result;
    result.input = std::string(input);
    for (std::size_t i = 0; i < component.group_names.size(); ++i) {
        auto const& capture = (*captures)[i + 1];
        std::optional<std::string> value;
        if (capture)
            value = to_utf8(u32_view(code_points).substr(capture->first, capture->second - capture->first));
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
    for (auto scheme : special_schemes)
        if (component_matches(protocol, scheme))
            return true;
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
        if (!tokens)
            return std::unexpected(tokens.error());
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
                    if (is_a_hash_prefix())
                        change_state(string_state::hash, 1);
                    else if (is_a_search_prefix())
                        change_state(string_state::search, 1);
                    else
                        change_state(string_state::pathname, 0);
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
                if (is_a_protocol_suffix())
                    rewind_and_set_state(string_state::protocol);
                break;
            case string_state::protocol:
                // "protocol": at its suffix, decide between an authority and a path.
                if (is_a_protocol_suffix()) {
                    if (auto r = compute_protocol_matches_a_special_scheme_flag(); !r)
                        return std::unexpected(r.error());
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
                if (is_an_identity_terminator())
                    rewind_and_set_state(string_state::username);
                else if (is_a_pathname_start() || is_a_search_prefix() || is_a_hash_prefix())
                    rewind_and_set_state(string_state::hostname);
                break;
            case string_state::username:
                // "username": ':' starts the password, '@' the hostname.
                if (is_a_password_prefix())
                    change_state(string_state::password, 1);
                else if (is_an_identity_terminator())
                    change_state(string_state::hostname, 1);
                break;
            case string_state::password:
                // "password": '@' starts the hostname.
                if (is_an_identity_terminator())
                    change_state(string_state::hostname, 1);
                break;
            case string_state::hostname:
                // "hostname": track IPv6 brackets; ':' outside them starts the port.
                if (is_an_ipv6_open())
                    ++m_hostname_ipv6_bracket_depth;
                else if (is_an_ipv6_close())
                    --m_hostname_ipv6_bracket_depth;
                else if (is_a_port_prefix() && m_hostname_ipv6_bracket_depth == 0)
                    change_state(string_state::port, 1);
                else if (is_a_pathname_start())
                    change_state(string_state::pathname, 0);
                else if (is_a_search_prefix())
                    change_state(string_state::search, 1);
                else if (is_a_hash_prefix())
                    change_state(string_state::hash, 1);
                break;
            case string_state::port:
                // "port": a path, search or hash start ends it.
                if (is_a_pathname_start())
                    change_state(string_state::pathname, 0);
                else if (is_a_search_prefix())
                    change_state(string_state::search, 1);
                else if (is_a_hash_prefix())
                    change_state(string_state::hash, 1);
                break;
            case string_state::pathname:
                // "pathname": a search or hash start ends it.
                if (is_a_search_prefix())
                    change_state(string_state::search, 1);
                else if (is_a_hash_prefix())
                    change_state(string_state::hash, 1);
                break;
            case string_state::search:
                // "search": a hash start ends it.
                if (is_a_hash_prefix())
                    change_state(string_state::hash, 1);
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
        if (m_result.hostname && !m_result.port)
            m_result.port = "";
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
        for (auto candidate : states)
            if (s == candidate)
                return true;
        return false;
    }

    // To change state: store the component just read, fill in the ones it skipped, and move on.
    void change_state(string_state new_state, std::size_t skip) {
        using enum string_state;
        // 1. If parser's state is not "init", not "authority", and not "done", then set parser's
        // result[parser's state] to the result of running make a component string given parser.
        if (auto* component = component_of(m_state))
            *component = make_a_component_string();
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
        if (index < m_tokens.size())
            return m_tokens[index];
        return m_tokens.back();
    }

    bool is_a_non_special_pattern_char(std::size_t index, char32_t value) const {
        token const& t = get_a_safe_token(index);
        if (t.value.size() != 1 || t.value[0] != value)
            return false;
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
        if (is_a_non_special_pattern_char(m_token_index, '?'))
            return true;
        if (m_tokens[m_token_index].value != U"?")
            return false;
        if (m_token_index == 0)
            return true;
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
        if (!component)
            return std::unexpected(component.error());
        m_protocol_matches_a_special_scheme = protocol_component_matches_a_special_scheme(*component);
        return {};
    }
};

enum class init_type : std::uint8_t { pattern, url };

std::string process_a_base_url_string(std::string_view input, init_type type) {
    if (type != init_type::pattern)
        return std::string(input);
    return to_utf8(escape_a_pattern_string(to_code_points(input)));
}

bool is_an_absolute_pathname(std::string_view input, init_type type) {
    if (input.empty())
        return false;
    if (input[0] == '/')
        return true;
    if (type == init_type::url)
        return false;
    if (input.size() < 2)
        return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

using string_result = std::expected<std::string, pattern_error>;

string_result process_protocol_for_init(std::string_view value, init_type type) {
    std::string_view stripped = value;
    if (stripped.ends_with(':'))
        stripped.remove_suffix(1);
    if (type == init_type::pattern)
        return std::string(stripped);
    return canonicalize_a_protocol(stripped);
}

string_result process_pathname_for_init(std::string_view value, std::string_view protocol, init_type type) {
    if (type == init_type::pattern)
        return std::string(value);
    if (protocol.empty() || detail::is_special_scheme(protocol))
        return canonicalize_a_pathname(value);
    return canonicalize_an_opaque_pathname(value);
}

// To process a URLPatternInit; components start as the given values (empty for "url", absent for "pattern").
std::expected<url_pattern_init, pattern_error> process_a_url_pattern_init(url_pattern_init const& init,
                                                                          init_type type) {
    // 1-2. Let result be the result of creating a new URLPatternInit, with the given starting values.
    url_pattern_init result;
    if (type == init_type::url)
        result = url_pattern_init{"", "", "", "", "", "", "", "", std::nullopt};
    // 3-4. If init["baseURL"] exists: parse it, and take the components the init does not override from it.
    std::optional<url> base_url;
    if (init.base_url) {
        base_url = parse(*init.base_url);
        if (!base_url)
            return error("invalid base URL '" + *init.base_url + "'");
        auto const& b = *base_url;
        if (!init.protocol)
            result.protocol = process_a_base_url_string(b.scheme(), type);
        if (type != init_type::pattern && !init.protocol && !init.hostname && !init.port && !init.username)
            result.username = process_a_base_url_string(b.username(), type);
        if (type != init_type::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password) {
            result.password = process_a_base_url_string(b.password(), type);
        }
        if (!init.protocol && !init.hostname)
            result.hostname = process_a_base_url_string(b.host(), type);
        if (!init.protocol && !init.hostname && !init.port)
            result.port = b.port() ? std::to_string(*b.port()) : std::string();
        if (!init.protocol && !init.hostname && !init.port && !init.pathname)
            result.pathname = process_a_base_url_string(b.pathname(), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
            result.search = process_a_base_url_string(b.query().value_or(""), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
            result.hash = process_a_base_url_string(b.fragment().value_or(""), type);
    }
    // 5. If init["protocol"] exists, process it.
    if (init.protocol) {
        auto v = process_protocol_for_init(*init.protocol, type);
        if (!v)
            return std::unexpected(v.error());
        result.protocol = std::move(*v);
    }
    // 6-7. Username and password.
    if (init.username) {
        auto v = type == init_type::pattern ? string_result(*init.username)
                                            : canonicalize_a_username(*init.username);
        if (!v)
            return std::unexpected(v.error());
        result.username = std::move(*v);
    }
    if (init.password) {
        auto v = type == init_type::pattern ? string_result(*init.password)
                                            : canonicalize_a_password(*init.password);
        if (!v)
            return std::unexpected(v.error());
        result.password = std::move(*v);
    }
    std::string_view const protocol_value =
        result.protocol ? std::string_view(*result.protocol) : std::string_view();
    // 8. Hostname, canonicalised for the protocol.
    if (init.hostname) {
        auto v = type == init_type::pattern ? string_result(*init.hostname)
                                            : canonicalize_a_hostname_for(*init.hostname, protocol_value);
        if (!v)
            return std::unexpected(v.error());
        result.hostname = std::move(*v);
    }
    // 9. Port, canonicalised for the protocol.
    if (init.port) {
        auto v = type == init_type::pattern ? string_result(*init.port)
                                            : canonicalize_a_port_for(*init.port, protocol_value);
        if (!v)
            return std::unexpected(v.error());
        result.port = std::move(*v);
    }
    // 10. Pathname: a relative pathname is resolved against the base URL's path first.
    if (init.pathname) {
        std::string pathname = *init.pathname;
        if (base_url && !base_url->has_opaque_path() && !is_an_absolute_pathname(pathname, type)) {
            auto const base_path = process_a_base_url_string(base_url->pathname(), type);
            auto const slash = base_path.rfind('/');
            if (slash != std::string::npos)
                pathname = base_path.substr(0, slash + 1) + pathname;
        }
        auto v = process_pathname_for_init(pathname, protocol_value, type);
        if (!v)
            return std::unexpected(v.error());
        result.pathname = std::move(*v);
    }
    // 11. Search, without a leading '?'.
    if (init.search) {
        std::string_view stripped = *init.search;
        if (stripped.starts_with('?'))
            stripped.remove_prefix(1);
        auto v = type == init_type::pattern ? string_result(std::string(stripped))
                                            : canonicalize_a_search(stripped);
        if (!v)
            return std::unexpected(v.error());
        result.search = std::move(*v);
    }
    // 12. Hash, without a leading '#'.
    if (init.hash) {
        std::string_view stripped = *init.hash;
        if (stripped.starts_with('#'))
            stripped.remove_prefix(1);
        auto v =
            type == init_type::pattern ? string_result(std::string(stripped)) : canonicalize_a_hash(stripped);
        if (!v)
            return std::unexpected(v.error());
        result.hash = std::move(*v);
    }
    // 13. Return result.
    return result;
}

bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
    if (input.size() < 2)
        return false;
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
    if (!init)
        return std::unexpected(init.error());
    if (!base_url && !init->protocol)
        return error("a relative pattern string needs a base URL");
    if (base_url)
        init->base_url = std::string(*base_url);
    return create(*init, options);
}

std::expected<url_pattern, pattern_error> url_pattern::create(url_pattern_init const& init,
                                                              url_pattern_options options) {
    // 4. Let processedInit be the result of process a URLPatternInit given init and "pattern".
    auto processed = process_a_url_pattern_init(init, init_type::pattern);
    if (!processed)
        return std::unexpected(processed.error());
    // 5. Every component the init leaves out matches anything.
    for (auto* component :
         {&processed->protocol, &processed->username, &processed->password, &processed->hostname,
          &processed->port, &processed->pathname, &processed->search, &processed->hash}) {
        if (!*component)
            *component = "*";
    }
    // 6. If processedInit["protocol"] is a special scheme and processedInit["port"] is its default port, set
    // processedInit["port"] to the empty string.
    if (detail::is_special_scheme(*processed->protocol)) {
        auto const port = detail::default_port(*processed->protocol);
        if (port && *processed->port == std::to_string(*port))
            processed->port = "";
    }
    url_pattern pattern;
    auto& components = pattern.m_components;
    auto add = [&components](std::expected<url_pattern_component, pattern_error> component) -> bool {
        if (!component)
            return false;
        components.push_back(std::move(*component));
        return true;
    };
    std::optional<pattern_error> failure;
    auto compile_into = [&](std::string const& value, canonicalizer canonicalize,
                            pattern_options const& opts) {
        if (failure)
            return;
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
    if (hostname_pattern_is_an_ipv6_address(*processed->hostname))
        compile_into(*processed->hostname, canonicalize_an_ipv6_hostname, hostname_options);
    else
        compile_into(*processed->hostname, canonicalize_a_hostname, hostname_options);
    compile_into(*processed->port, canonicalize_a_port, default_options);
    if (failure)
        return std::unexpected(*failure);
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
    if (failure)
        return std::unexpected(*failure);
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
        if (!r)
            return std::nullopt;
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
    if (!processed)
        return std::nullopt;
    return match_components(m_components, {*processed->protocol, *processed->username, *processed->password,
                                           *processed->hostname, *processed->port, *processed->pathname,
                                           *processed->search, *processed->hash});
}

bool url_pattern::test(url const& input) const {
    auto const inputs = components_of(input);
    for (std::size_t i = 0; i < 8; ++i)
        if (!component_matches(m_components[i], inputs[i]))
            return false;
    return true;
}

std::optional<bool> url_pattern::test(std::string_view input,
                                      std::optional<std::string_view> base_url) const {
    std::optional<url> base;
    if (base_url) {
        base = parse(*base_url);
        if (!base)
            return std::nullopt;
    }
    auto const parsed = parse(input, base ? &*base : nullptr);
    if (!parsed)
        return std::nullopt;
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
    for (auto const& c : m_components)
        if (c.has_regexp_groups)
            return true;
    return false;
}

} // namespace url
