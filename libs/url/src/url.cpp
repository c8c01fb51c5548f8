// The read-only URL: serialisation of a record into one buffer, the component views, and the origin.

#include "url_record.hpp"

#include <limits>

namespace url {

namespace {

std::uint32_t offset(std::string const& s) {
    return static_cast<std::uint32_t>(s.size());
}

} // namespace

namespace detail {

std::string serialize_path(url_record const& record) {
    // 1. If url has an opaque path, then return url's path.
    if (record.opaque_path) {
        return record.opaque_path_text;
    }
    // 2-3. Otherwise append "/" followed by each segment.
    std::string output;
    for (auto const& segment : record.path) {
        output += '/';
        output += segment;
    }
    return output;
}

} // namespace detail

// The URL serializer, recording where each component lands.
url url_builder::build(detail::url_record const& record) {
    url result;
    std::string& output = result.m_href;
    // 1. Let output be url's scheme and ':' concatenated.
    output = record.scheme;
    result.m_scheme_end = offset(output);
    output += ':';
    result.m_username_begin = result.m_username_end = offset(output);
    result.m_password_begin = result.m_password_end = offset(output);
    result.m_host_begin = result.m_host_end = offset(output);
    result.m_host_kind = record.host.kind;
    if (record.host.kind != host_kind::none) {
        // 2. If url's host is non-null: append "//", the credentials and '@' when there are any, the
        // serialised host, and ':' with the port when it is non-null.
        output += "//";
        if (record.includes_credentials()) {
            result.m_username_begin = offset(output);
            output += record.username;
            result.m_username_end = offset(output);
            result.m_password_begin = result.m_password_end = offset(output);
            if (!record.password.empty()) {
                output += ':';
                result.m_password_begin = offset(output);
                output += record.password;
                result.m_password_end = offset(output);
            }
            output += '@';
        }
        result.m_host_begin = offset(output);
        output += record.host.text;
        result.m_host_end = offset(output);
        if (record.port) {
            output += ':';
            output += std::to_string(*record.port);
            result.m_port = *record.port;
            result.m_has_port = true;
        }
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater than 1, and
    // url's path[0] is the empty string, then append "/." to output. Without it the serialisation would read
    // as a URL with an empty host when parsed again.
    if (record.host.kind == host_kind::none && !record.opaque_path && record.path.size() > 1 &&
        record.path[0].empty()) {
        output += "/.";
    }
    // 4. Append the result of URL path serializing url to output.
    result.m_path_begin = offset(output);
    result.m_opaque_path = record.opaque_path;
    if (record.opaque_path) {
        output += record.opaque_path_text;
    } else {
        for (auto const& segment : record.path) {
            output += '/';
            output += segment;
        }
    }
    result.m_path_end = offset(output);
    // 5. If url's query is non-null, append '?', followed by url's query, to output.
    if (record.query) {
        output += '?';
        output += *record.query;
        result.m_has_query = true;
    }
    result.m_query_end = offset(output);
    // 6. If exclude fragment is false and url's fragment is non-null, append '#' and the fragment to output.
    if (record.fragment) {
        output += '#';
        output += *record.fragment;
        result.m_has_fragment = true;
    }
    // 7. Return output.
    return result;
}

detail::url_record url_builder::record_of(url const& value) {
    detail::url_record record;
    record.set_scheme(std::string(value.scheme()));
    record.username = value.username();
    record.password = value.password();
    record.host = detail::host_value{value.host_type(), std::string(value.host())};
    if (value.m_has_port) {
        record.port = value.m_port;
    }
    record.opaque_path = value.m_opaque_path;
    auto const path = value.pathname();
    if (record.opaque_path) {
        record.opaque_path_text = path;
    } else if (!path.empty()) {
        // A list path always serialises as "/" before every segment, so splitting after the first '/' gives
        // the segments back.
        std::size_t start = 1;
        while (true) {
            auto const slash = path.find('/', start);
            if (slash == std::string_view::npos) {
                record.path.emplace_back(path.substr(start));
                break;
            }
            record.path.emplace_back(path.substr(start, slash - start));
            start = slash + 1;
        }
    }
    if (auto q = value.query()) {
        record.query = std::string(*q);
    }
    if (auto f = value.fragment()) {
        record.fragment = std::string(*f);
    }
    return record;
}

std::string_view url::href() const noexcept {
    return m_href;
}

std::string_view url::scheme() const noexcept {
    return std::string_view(m_href).substr(0, m_scheme_end);
}

std::string_view url::username() const noexcept {
    return std::string_view(m_href).substr(m_username_begin, m_username_end - m_username_begin);
}

std::string_view url::password() const noexcept {
    return std::string_view(m_href).substr(m_password_begin, m_password_end - m_password_begin);
}

host_kind url::host_type() const noexcept {
    return m_host_kind;
}

std::string_view url::host() const noexcept {
    return std::string_view(m_href).substr(m_host_begin, m_host_end - m_host_begin);
}

std::optional<std::uint16_t> url::port() const noexcept {
    if (!m_has_port) {
        return std::nullopt;
    }
    return m_port;
}

std::string_view url::pathname() const noexcept {
    return std::string_view(m_href).substr(m_path_begin, m_path_end - m_path_begin);
}

std::optional<std::string_view> url::query() const noexcept {
    if (!m_has_query) {
        return std::nullopt;
    }
    return std::string_view(m_href).substr(m_path_end + 1, m_query_end - m_path_end - 1);
}

std::optional<std::string_view> url::fragment() const noexcept {
    if (!m_has_fragment) {
        return std::nullopt;
    }
    return std::string_view(m_href).substr(m_query_end + 1);
}

bool url::has_opaque_path() const noexcept {
    return m_opaque_path;
}

bool url::is_special() const noexcept {
    return detail::is_special_scheme(scheme());
}

std::string url::origin() const {
    auto const s = scheme();
    if (s == "blob") {
        // "blob": parse the path; only an http or https URL in it gives its origin. NOTE: The blob URL entry
        // step is left out; this library keeps no blob URL store.
        auto const path_url = parse(pathname());
        if (path_url && (path_url->scheme() == "http" || path_url->scheme() == "https")) {
            return path_url->origin();
        }
        return "null";
    }
    if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
        // A tuple origin: scheme, host and port, serialised as scheme "://" host [":" port].
        std::string output(s);
        output += "://";
        output += host();
        if (m_has_port) {
            output += ':';
            output += std::to_string(m_port);
        }
        return output;
    }
    // "file" and every other scheme: an opaque origin.
    return "null";
}

std::optional<url> parse(std::string_view input, url const* base) {
    if (input.size() > std::numeric_limits<std::uint32_t>::max() / 4) {
        // The offsets are 32-bit; no URL of a quarter of that size is worth parsing.
        return std::nullopt;
    }
    detail::url_record record;
    std::optional<detail::url_record> base_record;
    if (base != nullptr) {
        base_record = url_builder::record_of(*base);
    }
    if (!detail::basic_url_parse(input, base_record ? &*base_record : nullptr, record, std::nullopt)) {
        return std::nullopt;
    }
    auto result = url_builder::build(record);
    if (result.href().size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return result;
}

} // namespace url
