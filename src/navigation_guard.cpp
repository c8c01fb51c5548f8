#include "navigation_guard.hpp"

#include "open_outside.hpp"

#include <fw/content.hpp>
#include <kestrova/settings.hpp>

namespace kestrova {

namespace {
constexpr std::string_view action_path = "__kestrova_action__/open_external";
constexpr std::string_view custom_scheme_prefix = "kestrova-open-external:";

navigation_verdict cancel(std::optional<std::string> open) {
    return {.allow = false, .open = std::move(open)};
}
} // namespace

navigation_verdict judge_navigation(url::url const& target) {
    // Every test compares bytes of the serialisation: case-sensitive, no decoding beyond the parser's own.
    std::string_view const text = target.href();

    // 1. Action URL, on any scheme and host: the address is in the query pair `url`.
    if (target.pathname().find(action_path) != std::string_view::npos)
        return cancel(address_from_action_url(target.query()));
    // 2. Custom-scheme URL: the address is the rest of the text.
    if (text.starts_with(custom_scheme_prefix))
        return cancel(address_from_custom_scheme_url(text.substr(custom_scheme_prefix.size())));
    // 3. The payment service, wherever its domain stands, leaves even a game page.
    if (text.find(settings::payment_domain) != std::string_view::npos)
        return cancel(std::string(text));
    // 4.-6. The game's two domains and the loopback name, wherever they stand (sign-in pages carry the
    // game's return address); no privilege follows, the access rules match hosts exactly.
    for (std::string_view stays :
         {settings::primary_game_domain, settings::secondary_game_domain, settings::loopback_host})
        if (text.find(stays) != std::string_view::npos)
            return {};
    // 7. The built-in content, on its origin: where the platform serves it over http, the scheme alone would
    // keep every http page in the window.
    std::string_view const builtin = fw::builtin_content_origin();
    if (text.starts_with(builtin) && text.substr(builtin.size()).starts_with('/'))
        return {};
    // 8. Any other web page goes to the browser, as serialised.
    if (text.starts_with("http://") || text.starts_with("https://"))
        return cancel(std::string(text));
    // 9. Everything else (about:, data:, blob:, file: and other schemes) is the web view's affair.
    return {};
}

bool guard_navigation(url::url const& target) {
    auto verdict = judge_navigation(target);
    if (verdict.open)
        open_external(*verdict.open);
    return verdict.allow;
}

} // namespace kestrova
