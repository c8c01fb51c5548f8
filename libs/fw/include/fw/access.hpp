#pragma once

// Access rules: which pages, in which windows, may call which of the framework's operations.
#include <fw/error.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <url/url.hpp>
#include <vector>

namespace url {
class url_pattern;
} // namespace url

namespace fw {

struct operation_info;

// A label pattern: '*' matches any run of characters, '?' one character, "[a-z]" and "[!a-z]" one character
// of (or not of) a set, and '\' takes the next character literally.
class glob_pattern {
public:
    [[nodiscard]] static result<glob_pattern> parse(std::string_view text);
    bool matches(std::string_view label) const noexcept;
    std::string const& text() const noexcept { return m_text; }

private:
    std::string m_text;
};

// A remote page address pattern, read with three adjustments: no query part matches any query, no
// fragment part matches any fragment, and an empty or "/" path matches any path.
class remote_pattern {
public:
    [[nodiscard]] static result<remote_pattern> parse(std::string_view text);
    bool matches(url::url const& address) const;
    // True when some address on the origin of `address` could match: the scheme, host and port agree.
    bool may_match_origin_of(url::url const& address) const;
    std::string const& text() const noexcept { return m_text; }

private:
    std::string m_text;
    std::shared_ptr<url::url_pattern const> m_pattern;
    std::shared_ptr<url::url_pattern const> m_origin_pattern; // the same with any path, query and fragment
};

// One access rule as the program writes it. `permissions` names operations ("window:is_maximized") or a
// group's default set ("window:default").
struct access_rule {
    std::string identifier;
    std::vector<std::string> windows;  // label patterns
    std::vector<std::string> webviews; // label patterns; none means the rule applies by window alone
    bool local = false;                // pages of the built-in-content origin
    std::vector<std::string> remote;   // remote address patterns, when not local
    std::vector<std::string> permissions;
};

// One entry of the granted-operations table: where an operation is allowed.
struct grant {
    std::string rule; // the identifier of the rule that made it
    bool local = false;
    std::optional<remote_pattern> remote; // set when not local
    std::vector<glob_pattern> windows;
    std::vector<glob_pattern> webviews;
};

// Who is calling: the calling frame's window, web view and origin. A remote caller carries its page address,
// read once, absent when the origin gives none (an opaque origin such as a sandboxed frame's). `origin` is
// the origin the engine attests; `top_document` is the page's own word that it is its web view's top
// document, which decides nothing but where events may go.
struct caller {
    std::string window;
    std::string webview;
    bool local = false;
    std::optional<url::url> address;
    std::string origin = {};
    bool top_document = false;
};

enum class verdict {
    operation, // a framework operation, granted to this caller
    command,   // not a framework operation: the program's command handler answers it (local callers only)
    refused,   // answered with refusal_text()
};

// The resolved rules: for each operation name, its grants in rule order (local first, then the remote
// patterns in the order they were given).
class access_table {
public:
    // Parses every pattern and resolves permission names through the operation catalogue; an unknown
    // permission or a malformed pattern fails.
    [[nodiscard]] static result<access_table> create(std::vector<access_rule> const& rules);

    // The verdict, and for an operation its entry in the catalogue, so that the call need not look it up
    // again.
    struct decision {
        fw::verdict verdict;
        operation_info const* operation; // set for verdict::operation
    };
    decision decide(std::string_view name, caller const& who) const;
    // False when no address on the caller's origin could be granted the name: a remote caller's `address`
    // is then any address of its origin. Lets a call be refused before its body is read.
    bool may_grant(std::string_view name, caller const& who) const;
    // The same for any name: false when nothing on the caller's origin could be granted anything. A local
    // caller always could (the program's commands).
    bool may_grant_anything(caller const& who) const;
    // True when the rules give the caller any operation at all.
    bool grants_any_operation(caller const& who) const;
    std::map<std::string, std::vector<grant>, std::less<>> const& granted() const noexcept {
        return m_granted;
    }

private:
    std::map<std::string, std::vector<grant>, std::less<>> m_granted;
};

// "Command <name> not allowed by ACL", with the name as the page sent it.
std::string refusal_text(std::string_view name);
// "Command <name> not found".
std::string not_found_text(std::string_view name);

} // namespace fw
