#include "catalogue.hpp"

#include <algorithm>
#include <fw/access.hpp>
#include <set>
#include <url/url.hpp>
#include <url/url_pattern.hpp>

namespace fw {

namespace {

// Matches one set "[...]" at pattern[i] (just after '[') against `c`; returns the index after ']'.
std::size_t match_set(std::string_view pattern, std::size_t i, char c, bool& matched) noexcept {
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size())
            low = pattern[++i];
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            if (high == '\\' && i + 3 < pattern.size())
                high = pattern[++i + 2];
            i += 2;
        }
        if (c >= low && c <= high)
            found = true;
        ++i;
    }
    matched = found != negate;
    return i + 1;
}

// Iterative matching with one backtrack point for the last '*': linear in practice, no recursion.
bool glob_match(std::string_view pattern, std::string_view text) noexcept {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star_p = std::string_view::npos;
    std::size_t star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char const pc = pattern[p];
            if (pc == '*') {
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                bool matched = false;
                std::size_t const next = match_set(pattern, p + 1, text[t], matched);
                if (matched) {
                    p = next;
                    ++t;
                    continue;
                }
            } else {
                char literal = pc;
                std::size_t width = 1;
                if (pc == '\\' && p + 1 < pattern.size()) {
                    literal = pattern[p + 1];
                    width = 2;
                }
                if (literal == text[t]) {
                    p += width;
                    ++t;
                    continue;
                }
            }
        }
        if (star_p == std::string_view::npos)
            return false;
        p = star_p;
        t = ++star_t;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The web's own reading of a remote pattern, before the three adjustments.
std::expected<url::url_pattern_init, std::string> read_remote(std::string_view text) {
    auto init = url::parse_constructor_string(text);
    if (!init)
        return std::unexpected(init.error().message);
    // A pattern string without a scheme is relative, and with no base to complete it, unusable.
    if (!init->protocol)
        return std::unexpected(std::string("a remote pattern must start with its scheme"));
    if (!init->search)
        init->search = "*";
    if (!init->hash)
        init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
        init->pathname = "*";
    return *init;
}

bool any_matches(std::vector<glob_pattern> const& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [label](glob_pattern const& g) { return g.matches(label); });
}

result<std::vector<glob_pattern>> parse_globs(std::vector<std::string> const& texts) {
    std::vector<glob_pattern> patterns;
    for (auto const& text : texts) {
        auto pattern = glob_pattern::parse(text);
        if (!pattern)
            return std::unexpected(pattern.error());
        patterns.push_back(std::move(*pattern));
    }
    return patterns;
}

// The operations that one permission name stands for: a group's default set, or one operation.
result<std::vector<std::string_view>> expand_permission(std::string_view permission) {
    std::vector<std::string_view> names;
    if (permission.ends_with(":default")) {
        std::string_view const group = permission.substr(0, permission.size() - 8);
        if (std::ranges::find(operation_groups(), group) == operation_groups().end())
            return fail("unknown permission set '" + std::string(permission) + "'");
        for (auto const& op : operation_catalogue())
            if (op.group == group && op.in_default_set)
                names.push_back(op.name);
        return names;
    }
    if (auto const* op = find_operation(permission)) {
        names.push_back(op->name);
        return names;
    }
    return fail("unknown permission '" + std::string(permission) + "'");
}

} // namespace

result<glob_pattern> glob_pattern::parse(std::string_view text) {
    if (text.empty())
        return fail("empty label pattern");
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size())
                return fail("label pattern '" + std::string(text) + "' ends in an escape");
        } else if (text[i] == '[') {
            // A set holds at least one character, so "[]]" is the set of ']'.
            std::size_t j = i + 1;
            if (j < text.size() && (text[j] == '!' || text[j] == '^'))
                ++j;
            if (j < text.size() && text[j] == ']')
                ++j;
            while (j < text.size() && text[j] != ']')
                j += text[j] == '\\' ? std::size_t{2} : std::size_t{1};
            if (j >= text.size())
                return fail("label pattern '" + std::string(text) + "' has an unclosed '['");
            i = j;
        }
    }
    glob_pattern pattern;
    pattern.m_text = std::string(text);
    return pattern;
}

bool glob_pattern::matches(std::string_view label) const noexcept {
    return glob_match(m_text, label);
}

result<remote_pattern> remote_pattern::parse(std::string_view text) {
    auto init = read_remote(text);
    if (!init)
        return fail("invalid remote pattern '" + std::string(text) + "': " + init.error());
    auto compiled = url::url_pattern::create(*init);
    if (!compiled)
        return fail("invalid remote pattern '" + std::string(text) + "': " + compiled.error().message);
    init->username = init->password = init->pathname = init->search = init->hash = "*";
    auto origin = url::url_pattern::create(*init);
    if (!origin)
        return fail("invalid remote pattern '" + std::string(text) + "': " + origin.error().message);
    remote_pattern pattern;
    pattern.m_text = std::string(text);
    pattern.m_pattern = std::make_shared<url::url_pattern const>(std::move(*compiled));
    pattern.m_origin_pattern = std::make_shared<url::url_pattern const>(std::move(*origin));
    return pattern;
}

bool remote_pattern::matches(url::url const& address) const {
    return m_pattern->test(address);
}

bool remote_pattern::may_match_origin_of(url::url const& address) const {
    return m_origin_pattern->test(address);
}

result<access_table> access_table::create(std::vector<access_rule> const& rules) {
    access_table table;
    for (auto const& rule : rules) {
        auto const where = "access rule '" + rule.identifier + "': ";
        if (rule.windows.empty() && rule.webviews.empty())
            return fail(where + "names no window and no web view");
        auto windows = parse_globs(rule.windows);
        if (!windows)
            return fail(where + windows.error().message());
        auto webviews = parse_globs(rule.webviews);
        if (!webviews)
            return fail(where + webviews.error().message());
        if (rule.local == !rule.remote.empty())
            return fail(where + "must be either local or remote with at least one pattern");

        std::vector<grant> grants;
        if (rule.local)
            grants.push_back({rule.identifier, true, std::nullopt, *windows, *webviews});
        for (auto const& text : rule.remote) {
            auto pattern = remote_pattern::parse(text);
            if (!pattern)
                return fail(where + pattern.error().message());
            grants.push_back({rule.identifier, false, std::move(*pattern), *windows, *webviews});
        }

        // A rule that names an operation twice (in a set and on its own) grants it once.
        std::set<std::string_view> operations;
        for (auto const& permission : rule.permissions) {
            auto names = expand_permission(permission);
            if (!names)
                return fail(where + names.error().message());
            operations.insert(names->begin(), names->end());
        }
        for (auto const name : operations) {
            auto& entries = table.m_granted[std::string(name)];
            entries.insert(entries.end(), grants.begin(), grants.end());
        }
    }
    return table;
}

namespace {

// True when one of `grants` names the caller's window and web view and `accepts` it.
template <class visit>
bool any_grant(std::vector<grant> const& grants, caller const& who, visit const& accepts) {
    return std::ranges::any_of(grants, [&](grant const& entry) {
        return (entry.windows.empty() || any_matches(entry.windows, who.window)) &&
               (entry.webviews.empty() || any_matches(entry.webviews, who.webview)) && accepts(entry);
    });
}

// The same for the grants of `name`, in rule order.
template <class visit>
bool any_grant(std::map<std::string, std::vector<grant>, std::less<>> const& granted, std::string_view name,
               caller const& who, visit const& accepts) {
    auto const entries = granted.find(name);
    return entries != granted.end() && any_grant(entries->second, who, accepts);
}

// Whether a grant lets the caller in, by its page address.
auto admits(caller const& who) {
    return [&who](grant const& entry) {
        return entry.local ? who.local : (who.address && entry.remote->matches(*who.address));
    };
}

} // namespace

access_table::decision access_table::decide(std::string_view name, caller const& who) const {
    operation_info const* const operation = find_operation(name);
    // The program's own commands carry no permissions: the built-in pages reach the handler unchecked.
    if (!operation && who.local)
        return {verdict::command, nullptr};
    // Rules grant operations only, so a remote page never reaches a command.
    if (any_grant(m_granted, name, who, admits(who)))
        return {verdict::operation, operation};
    return {verdict::refused, nullptr};
}

bool access_table::grants_any_operation(caller const& who) const {
    return std::ranges::any_of(
        m_granted, [&](auto const& operation) { return any_grant(operation.second, who, admits(who)); });
}

bool access_table::may_grant(std::string_view name, caller const& who) const {
    if (who.local)
        return true;
    return any_grant(m_granted, name, who, [&](grant const& entry) {
        return !entry.local && who.address && entry.remote->may_match_origin_of(*who.address);
    });
}

bool access_table::may_grant_anything(caller const& who) const {
    return std::ranges::any_of(m_granted,
                               [&](auto const& operation) { return may_grant(operation.first, who); });
}

std::string refusal_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

} // namespace fw
