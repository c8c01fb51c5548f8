#include <charconv>
#include <fw/description.hpp>
#include <optional>

namespace fw {

namespace {
// One dot-separated number of a version: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_version_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}
} // namespace

result<semver> semver::parse(std::string_view text) {
    semver v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    std::string_view rest = text;
    for (std::size_t i = 0; i < 3; ++i) {
        auto const dot = i < 2 ? rest.find('.') : std::string_view::npos;
        if (i < 2 && dot == std::string_view::npos)
            return fail("invalid version '" + std::string(text) + "': expected MAJOR.MINOR.PATCH");
        auto const number = parse_version_number(rest.substr(0, dot));
        if (!number)
            return fail("invalid version '" + std::string(text) + "': expected MAJOR.MINOR.PATCH");
        *parts[i] = *number;
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    return v;
}

std::string semver::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

} // namespace fw
