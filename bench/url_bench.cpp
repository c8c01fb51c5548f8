// Time per URL for the parser (the "time_per_url" counter): on the valid WPT inputs and on the addresses the
// program sees.

#include <benchmark/benchmark.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <url/url.hpp>
#include <url/url_pattern.hpp>
#include <vector>

namespace {

struct input_case {
    std::string input;
    std::optional<url::url> base;
};

// The WPT inputs that parse, each with its base URL already parsed.
std::vector<input_case> const& wpt_valid_inputs() {
    static std::vector<input_case> const cases = [] {
        std::vector<input_case> out;
        std::ifstream in(std::string(KESTROVA_WPT_DIR) + "/urltestdata.json");
        auto const data = nlohmann::json::parse(in, nullptr, false);
        if (!data.is_array())
            return out;
        for (auto const& c : data) {
            if (!c.is_object() || c.value("failure", false))
                continue;
            input_case entry{c["input"].get<std::string>(), std::nullopt};
            if (c["base"].is_string())
                entry.base = url::parse(c["base"].get<std::string>());
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return cases;
}

// Game, payment and outside addresses, as the navigation guard receives them.
std::vector<std::string> const program_addresses = {
    "https://play.kestrova.com/",
    "https://play.kestrova.com/lobby?room=7&seat=2#chat",
    "https://cdn.kestrova.games/assets/tiles/dragon-red.png",
    "https://play.kestrova.com/__kestrova_action__/"
    "open_external?url=https%3A%2F%2Fcheckout.stripe.com%2Fc%2Fpay%2Fcs_test_a1",
    "https://checkout.stripe.com/c/pay/cs_test_a1b2c3d4e5f6g7h8#fidkdWxOYHwnPyd1blpxYHZxWjA0",
    "https://js.stripe.com/v3/",
    "kestrova-open-external:https%3A%2F%2Fen.wikipedia.org%2Fwiki%2FMahjong_solitaire",
    "https://en.wikipedia.org/wiki/Mahjong_solitaire",
    "https://www.example.com/privacy?lang=de",
    "mailto:help@kestrova.com",
    "http://localhost:8080/index.html",
    "about:blank",
};

void parse_wpt_valid(benchmark::State& state) {
    auto const& cases = wpt_valid_inputs();
    for (auto _ : state)
        for (auto const& c : cases)
            benchmark::DoNotOptimize(url::parse(c.input, c.base ? &*c.base : nullptr));
    auto const urls = static_cast<double>(state.iterations()) * static_cast<double>(cases.size());
    state.counters["time_per_url"] =
        benchmark::Counter(urls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["urls"] = static_cast<double>(cases.size());
}

void parse_program_addresses(benchmark::State& state) {
    for (auto _ : state)
        for (auto const& address : program_addresses)
            benchmark::DoNotOptimize(url::parse(address));
    auto const urls = static_cast<double>(state.iterations()) * static_cast<double>(program_addresses.size());
    state.counters["time_per_url"] =
        benchmark::Counter(urls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The access rules' pattern test on already parsed addresses, for comparison with parsing.
void pattern_test_program_addresses(benchmark::State& state) {
    auto const pattern = url::url_pattern::create("https://*.kestrova.com/*");
    std::vector<url::url> parsed;
    for (auto const& address : program_addresses)
        if (auto u = url::parse(address))
            parsed.push_back(std::move(*u));
    if (!pattern) {
        state.SkipWithError("pattern does not compile");
        return;
    }
    for (auto _ : state)
        for (auto const& u : parsed)
            benchmark::DoNotOptimize(pattern->test(u));
    auto const urls = static_cast<double>(state.iterations()) * static_cast<double>(parsed.size());
    state.counters["time_per_url"] =
        benchmark::Counter(urls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(parse_wpt_valid);
BENCHMARK(parse_program_addresses);
BENCHMARK(pattern_test_program_addresses);
