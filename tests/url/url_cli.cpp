// Front end for the differential checks. Reads JSON on stdin and writes JSON on stdout.
//
//   url_cli            [[input, base-or-null], ...] -> [href-or-null, ...]
//   url_cli --search   [[search-pattern, ignore-case, [input, ...]], ...]
//                      -> [{"error": message} | [group-0-or-null-or-false, ...], ...]
//
// The second form compiles {search: pattern} and matches each input as the search component, which exercises
// the regular-expression subset; false means no match, null a group that did not take part.

#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <url/url.hpp>
#include <url/url_pattern.hpp>

namespace {

nlohmann::json parse_urls(nlohmann::json const& inputs) {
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
    return out;
}

nlohmann::json match_search_patterns(nlohmann::json const& cases) {
    nlohmann::json out = nlohmann::json::array();
    for (auto const& c : cases) {
        url::url_pattern_init init;
        init.search = c[0].get<std::string>();
        auto const pattern = url::url_pattern::create(init, {.ignore_case = c[1].get<bool>()});
        if (!pattern) {
            out.push_back({{"error", pattern.error().message}});
            continue;
        }
        nlohmann::json results = nlohmann::json::array();
        for (auto const& input : c[2]) {
            url::url_pattern_init target;
            target.search = input.get<std::string>();
            auto const result = pattern->exec(target);
            if (!result) {
                results.push_back(false);
            } else if (result->search.groups.empty() || !result->search.groups[0].second) {
                results.push_back(nullptr);
            } else {
                results.push_back(*result->search.groups[0].second);
            }
        }
        out.push_back(std::move(results));
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    bool const search_mode = argc > 1 && std::string_view(argv[1]) == "--search";
    std::ostringstream text;
    text << std::cin.rdbuf();
    auto const inputs = nlohmann::json::parse(text.str(), nullptr, false);
    if (inputs.is_discarded() || !inputs.is_array()) {
        std::cerr << "url_cli: expected a JSON array on stdin\n";
        return 2;
    }
    auto const out = search_mode ? match_search_patterns(inputs) : parse_urls(inputs);
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}
