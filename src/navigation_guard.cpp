#include "navigation_guard.hpp"

#include "open_outside.hpp"

#include <algorithm>
#include <array>
#include <fw/content.hpp>
#include <kestrova/settings.hpp>

namespace kestrova {

namespace {
constexpr std::string_view action_path = "__kestrova_action__/open_external";

navigation_verdict cancel(std::optional<std::string> open) {
    return {.allow = false, .open = std::move(open)};
}

// The game's origins: https on either game domain or a host below one, as the access rules name them.
bool is_game_origin(std::optional<url::url> const& inner) {
    if (!inner || inner->scheme() != "https" || inner->port())
        return false;
    std::string_view const host = inner->host();
    return std::ranges::any_of(std::array{settings::primary_game_domain, settings::secondary_game_domain},
                               [host](std::string_view domain) {
                                   return host == domain ||
                                          (host.size() > domain.size() && host.ends_with(domain) &&
                                           host[host.size() - domain.size() - 1] == '.');
                               });
}
} // namespace

navigation_verdict judge_navigation(url::url const& target) {
    // Every test compares bytes of the serialisation: case-sensitive, no decoding beyond the parser's own.
    std::string_view const text = target.href();

    // 1. Action URL, on any scheme and host: the address is in the query pair `url`.
    if (target.pathname().find(action_path) != std::string_view::npos)
        return cancel(address_from_action_url(target.query()));
    // 2. Custom-scheme URL: the address is the rest of the text.
    if (text.starts_with(open_outside_scheme) && text.substr(open_outside_scheme.size()).starts_with(':'))
        return cancel(address_from_custom_scheme_url(text.substr(open_outside_scheme.size() + 1)));
    // 3. A blob is judged by the origin that made it: the game's stay, any other is cancelled with nothing to
    // open, since no browser can open another program's blob. It comes before the domain rules, which would
    // find a game domain anywhere in its text.
    if (target.scheme() == "blob")
        return is_game_origin(url::parse(target.pathname())) ? navigation_verdict{} : cancel(std::nullopt);
    // 4. The payment service, wherever its domain stands, leaves even a game page.
    if (text.find(settings::payment_domain) != std::string_view::npos)
        return cancel(std::string(text));
    // 5.-7. The game's two domains and the loopback name, wherever they stand (sign-in pages carry the
    // game's return address); no privilege follows, the access rules match hosts exactly.
    for (std::string_view stays :
         {settings::primary_game_domain, settings::secondary_game_domain, settings::loopback_host})
        if (text.find(stays) != std::string_view::npos)
            return {};
    // 8. The built-in content, on its origin: where the platform serves it over http, the scheme alone would
    // keep every http page in the window.
    std::string_view const builtin = fw::builtin_content_origin();
    if (text.starts_with(builtin) && text.substr(builtin.size()).starts_with('/'))
        return {};
    // 9. Any other web page goes to the browser, as serialised.
    if (text.starts_with("http://") || text.starts_with("https://"))
        return cancel(std::string(text));
    // 10. Everything else (about:, data:, file: and other schemes) is the web view's affair.
    return {};
}

bool guard_navigation(url::url const& target) {
    auto verdict = judge_navigation(target);
    if (verdict.open)
        open_external(*verdict.open);
    return verdict.allow;
}

} // namespace kestrova
