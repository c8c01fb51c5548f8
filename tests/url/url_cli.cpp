// Reads a JSON array of [input, base-or-null] pairs on stdin and writes a JSON array with, for each, the href
// or null when parsing fails (or the base does not parse). The differential check drives it.

#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <url/url.hpp>

int main() {
    std::ostringstream text;
    text << std::cin.rdbuf();
    auto const inputs = nlohmann::json::parse(text.str(), nullptr, false);
    if (inputs.is_discarded() || !inputs.is_array()) {
        std::cerr << "url_cli: expected a JSON array of [input, base] pairs on stdin\n";
        return 2;
    }
    nlohmann::json out = nlohmann::json::array();
    for (auto const& item : inputs) {
        std::optional<url::url> base;
        if (!item[1].is_null()) {
            base = url::parse(item[1].get<std::string>());
            if (!base) {
                out.push_back(nullptr);
                continue;
            }
        }
        auto const result = url::parse(item[0].get<std::string>(), base ? &*base : nullptr);
        if (result) {
            out.push_back(std::string(result->href()));
        } else {
            out.push_back(nullptr);
        }
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}
