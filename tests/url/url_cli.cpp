// Front end for the differential checks. Reads JSON on stdin and writes JSON on stdout.
//
//   url_cli            [[input, base-or-null], ...] -> [href-or-null, ...]
//   url_cli --search   [[search-pattern, ignore-case, [input, ...]], ...]
//                      -> [{"error": message} | [group-0-or-null-or-false, ...], ...]
//
//   url_cli --pathname [[pathname-pattern, ignore-case, [input, ...]], ...]
//                      -> [{"error": message} | [false | [group-or-null, ...], ...], ...]
//
// The second form compiles {search: pattern} and matches each input as the search component, which exercises
// the regular-expression subset; false means no match, null a group that did not take part. The third
// compiles {protocol: "https", hostname: "x", pathname: pattern} and gives every pathname group of a match.
//
//   url_cli --linear   [[regexp, ignore-case, [input, ...]], ...]
//                      -> [{"error": message} | [[memo-result, threads-result], ...], ...]
//
// The fourth compiles a regular expression for the linear engines (a white-box look at the library) and
// runs each of the two on its own; a result is false for no match, else groups 1 and on, null where a group
// did not take part.

#include "pattern_parser.hpp"
#include "pattern_regex.hpp"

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

nlohmann::json match_pathname_patterns(nlohmann::json const& cases) {
    nlohmann::json out = nlohmann::json::array();
    for (auto const& c : cases) {
        url::url_pattern_init init;
        init.protocol = "https";
        init.hostname = "x";
        init.pathname = c[0].get<std::string>();
        auto const pattern = url::url_pattern::create(init, {.ignore_case = c[1].get<bool>()});
        if (!pattern) {
            out.push_back({{"error", pattern.error().message}});
            continue;
        }
        nlohmann::json results = nlohmann::json::array();
        for (auto const& input : c[2]) {
            url::url_pattern_init target;
            target.protocol = "https";
            target.hostname = "x";
            target.pathname = input.get<std::string>();
            auto const result = pattern->exec(target);
            if (!result) {
                results.push_back(false);
                continue;
            }
            nlohmann::json groups = nlohmann::json::array();
            for (auto const& [name, value] : result->pathname.groups) {
                if (value) {
                    groups.push_back(*value);
                } else {
                    groups.push_back(nullptr);
                }
            }
            results.push_back(std::move(groups));
        }
        out.push_back(std::move(results));
    }
    return out;
}

nlohmann::json match_linear(nlohmann::json const& cases) {
    using url::detail::pattern_regex;
    nlohmann::json out = nlohmann::json::array();
    for (auto const& c : cases) {
        auto const source = url::detail::to_code_points(c[0].get<std::string>());
        auto const regex = pattern_regex::compile(source, c[1].get<bool>(), pattern_regex::engine::linear);
        if (!regex || !regex->is_linear()) {
            out.push_back({{"error", regex ? "not taken by the linear engines" : regex.error()}});
            continue;
        }
        nlohmann::json results = nlohmann::json::array();
        for (auto const& item : c[2]) {
            auto const input = url::detail::to_code_points(item.get<std::string>());
            nlohmann::json both = nlohmann::json::array();
            for (auto which : {pattern_regex::linear_engine::memo, pattern_regex::linear_engine::threads}) {
                auto const captures = regex->exec_linear(input, which);
                if (!captures) {
                    both.push_back(false);
                    continue;
                }
                nlohmann::json groups = nlohmann::json::array();
                for (std::size_t i = 1; i < captures->size(); ++i) {
                    auto const& g = (*captures)[i];
                    if (g) {
                        groups.push_back(url::detail::to_utf8(
                            std::u32string_view(input).substr(g->first, g->second - g->first)));
                    } else {
                        groups.push_back(nullptr);
                    }
                }
                both.push_back(std::move(groups));
            }
            results.push_back(std::move(both));
        }
        out.push_back(std::move(results));
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string_view const mode = argc > 1 ? argv[1] : "";
    std::ostringstream text;
    text << std::cin.rdbuf();
    auto const inputs = nlohmann::json::parse(text.str(), nullptr, false);
    if (inputs.is_discarded() || !inputs.is_array()) {
        std::cerr << "url_cli: expected a JSON array on stdin\n";
        return 2;
    }
    auto const out = mode == "--search"     ? match_search_patterns(inputs)
                     : mode == "--pathname" ? match_pathname_patterns(inputs)
                     : mode == "--linear"   ? match_linear(inputs)
                                            : parse_urls(inputs);
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}
