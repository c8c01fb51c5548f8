// The read-only URL: the component views into its serialisation, the writer that fills it, and the origin.

#include "ascii.hpp"
#include "url_writer.hpp"

#include <charconv>
#include <limits>

namespace url {

namespace detail {

url url_writer::with_scheme(std::string_view scheme) {
    url result;
    url_writer(result).set_scheme(scheme);
    return result;
}

bool url_writer::has_credentials_or_port() const noexcept {
    return m_url.m_host_begin > m_url.m_scheme_end + 3 || m_url.m_has_port;
}

void url_writer::end_scheme() {
    auto const scheme = std::string_view(m_href);
    m_url.m_special = is_special_scheme(scheme);
    m_url.m_file = scheme == "file";
    m_url.m_scheme_end = size();
    m_href += ':';
    m_url.m_host_kind = host_kind::none;
    m_url.m_has_port = false;
    m_url.m_opaque_path = false;
    m_url.m_query_begin = m_url.m_fragment_begin = url::npos;
    m_url.m_username_end = m_url.m_host_begin = m_url.m_host_end = m_url.m_path_begin = size();
}

void url_writer::set_scheme(std::string_view scheme) {
    m_href.assign(scheme);
    end_scheme();
}

void url_writer::begin_authority() {
    if (has_host())
        return;
    m_href += "//";
    m_url.m_host_kind = host_kind::empty;
    m_url.m_username_end = m_url.m_host_begin = m_url.m_host_end = m_url.m_path_begin = size();
}

void url_writer::end_credentials() {
    if (size() > m_url.m_scheme_end + 3)
        m_href += '@';
    m_url.m_host_begin = m_url.m_host_end = m_url.m_path_begin = size();
}

void url_writer::end_host(host_kind kind) noexcept {
    m_url.m_host_kind = kind;
    m_url.m_host_end = m_url.m_path_begin = size();
}

void url_writer::set_port(std::optional<std::uint16_t> port) {
    m_href.resize(m_url.m_host_end);
    m_url.m_has_port = port.has_value();
    m_url.m_port = port.value_or(0);
    if (port) {
        char digits[5];
        auto const end = std::to_chars(digits, digits + sizeof digits, *port).ptr;
        m_href += ':';
        m_href.append(digits, end);
    }
    m_url.m_path_begin = size();
}

// To shorten a URL's path: a file URL keeps a lone normalized Windows drive letter, otherwise the last
// segment goes. Segments never hold '/', so the last one starts at the last '/'.
void url_writer::shorten_path() {
    auto const segments = path();
    auto const last = segments.rfind('/');
    if (last == std::string_view::npos)
        return;
    if (m_url.m_file && last == 0 && is_normalized_windows_drive_letter(segments.substr(1)))
        return;
    m_href.resize(m_url.m_path_begin + last);
}

void url_writer::begin_query() {
    m_url.m_query_begin = size();
    m_href += '?';
}

void url_writer::drop_query() {
    if (has_query()) {
        m_href.resize(m_url.m_query_begin);
        m_url.m_query_begin = url::npos;
    }
}

void url_writer::begin_fragment() {
    m_url.m_fragment_begin = size();
    m_href += '#';
}

void url_writer::copy_from_base(url const& base, base_part last) {
    // Without a host the base may hold "/." before its path; that is the serialiser's, not the path's.
    auto const authority_end = base.m_host_kind == host_kind::none ? base.m_host_end : base.m_path_begin;
    m_href.assign(base.m_href, 0, authority_end);
    m_url.m_scheme_end = base.m_scheme_end;
    m_url.m_username_end = base.m_username_end;
    m_url.m_host_begin = base.m_host_begin;
    m_url.m_host_end = base.m_host_end;
    m_url.m_host_kind = base.m_host_kind;
    m_url.m_port = base.m_port;
    m_url.m_has_port = base.m_has_port;
    m_url.m_opaque_path = base.m_opaque_path;
    m_url.m_special = base.m_special;
    m_url.m_file = base.m_file;
    m_url.m_path_begin = size();
    m_url.m_query_begin = m_url.m_fragment_begin = url::npos;
    if (last == base_part::port)
        return;
    auto const path_end = base.path_end();
    m_href.append(base.m_href, base.m_path_begin, path_end - base.m_path_begin);
    if (last == base_part::query && base.m_query_begin != url::npos) {
        m_url.m_query_begin = size();
        m_href.append(base.m_href, path_end, base.query_end() - path_end);
    }
}

void url_writer::finish() {
    // If url's host is null, url does not have an opaque path, url's path's size is greater than 1, and
    // url's path[0] is the empty string, then append "/." to output.
    if (has_host() || m_url.m_opaque_path || !path().starts_with("//"))
        return;
    m_href.insert(m_url.m_path_begin, "/.");
    m_url.m_path_begin += 2;
    if (m_url.m_query_begin != url::npos)
        m_url.m_query_begin += 2;
    if (m_url.m_fragment_begin != url::npos)
        m_url.m_fragment_begin += 2;
}

} // namespace detail

std::uint32_t url::path_end() const noexcept {
    if (m_query_begin != npos)
        return m_query_begin;
    return m_fragment_begin != npos ? m_fragment_begin : static_cast<std::uint32_t>(m_href.size());
}

std::uint32_t url::query_end() const noexcept {
    return m_fragment_begin != npos ? m_fragment_begin : static_cast<std::uint32_t>(m_href.size());
}

std::string_view url::href() const noexcept {
    return m_href;
}

std::string_view url::scheme() const noexcept {
    return std::string_view(m_href).substr(0, m_scheme_end);
}

std::string_view url::username() const noexcept {
    if (m_host_kind == host_kind::none)
        return {};
    auto const begin = m_scheme_end + 3;
    return std::string_view(m_href).substr(begin, m_username_end - begin);
}

std::string_view url::password() const noexcept {
    // The password lies between the ':' after the username and the '@' before the host.
    if (m_host_kind == host_kind::none || m_username_end + 1 >= m_host_begin)
        return {};
    return std::string_view(m_href).substr(m_username_end + 1, m_host_begin - 1 - (m_username_end + 1));
}

host_kind url::host_type() const noexcept {
    return m_host_kind;
}

std::string_view url::host() const noexcept {
    return std::string_view(m_href).substr(m_host_begin, m_host_end - m_host_begin);
}

std::optional<std::uint16_t> url::port() const noexcept {
    if (!m_has_port)
        return std::nullopt;
    return m_port;
}

std::string_view url::pathname() const noexcept {
    return std::string_view(m_href).substr(m_path_begin, path_end() - m_path_begin);
}

std::optional<std::string_view> url::query() const noexcept {
    if (m_query_begin == npos)
        return std::nullopt;
    return std::string_view(m_href).substr(m_query_begin + 1, query_end() - m_query_begin - 1);
}

std::optional<std::string_view> url::fragment() const noexcept {
    if (m_fragment_begin == npos)
        return std::nullopt;
    return std::string_view(m_href).substr(m_fragment_begin + 1);
}

bool url::has_opaque_path() const noexcept {
    return m_opaque_path;
}

bool url::is_special() const noexcept {
    return m_special;
}

std::string url::origin() const {
    auto const s = scheme();
    if (s == "blob") {
        // "blob": parse the path; only an http or https URL in it gives its origin. NOTE: The blob URL entry
        // step is left out; this library keeps no blob URL store.
        auto const path_url = parse(pathname());
        if (path_url && (path_url->scheme() == "http" || path_url->scheme() == "https"))
            return path_url->origin();
        return "null";
    }
    if (m_special && !m_file) {
        // A tuple origin: scheme, host and port, serialised as scheme "://" host [":" port], which is where
        // the serialisation has them.
        return std::string(std::string_view(m_href).substr(0, m_scheme_end + 3)) +
               std::string(std::string_view(m_href).substr(m_host_begin, m_path_begin - m_host_begin));
    }
    // "file" and every other scheme: an opaque origin.
    return "null";
}

std::optional<url> parse(std::string_view input, url const* base) {
    if (input.size() > std::numeric_limits<std::uint32_t>::max() / 4) {
        // The offsets are 32-bit; no URL of a quarter of that size is worth parsing.
        return std::nullopt;
    }
    std::optional<url> result(std::in_place);
    if (!detail::basic_url_parse(input, base, *result, std::nullopt))
        return std::nullopt;
    if (result->href().size() >= std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return result;
}

} // namespace url
