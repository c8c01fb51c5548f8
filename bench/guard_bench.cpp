// The navigation guard runs on the user-interface thread while the navigation waits: time per decision.
#include "navigation_guard.hpp"

#include <array>
#include <benchmark/benchmark.h>

namespace {

// One address for each way through the rules.
constexpr std::array targets = {
    "https://play.kestrova.com/",                                                           // the game: stays
    "https://checkout.stripe.com/c/pay/cs_test_a1b2c3#fidkdWxOYHwnPyd1blpxYHZxWjA0",        // payment: leaves
    "https://outside.example/articles/2026/12/how-to-play?utm_source=game&utm_medium=link", // outside: leaves
    "https://play.kestrova.com/__kestrova_action__/"
    "open_external?url=https%3A%2F%2Foutside.example%2Fhelp%3Fq%3D1",
    "kestrova-open-external:https%3A%2F%2Foutside.example%2Fnews",
    "app://localhost/",
    "about:blank",
};

void judge_parsed(benchmark::State& state) {
    auto const target = url::parse(targets[static_cast<std::size_t>(state.range(0))]);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrova::judge_navigation(*target));
    state.SetLabel(std::string(target->href().substr(0, 40)));
}
BENCHMARK(judge_parsed)->DenseRange(0, targets.size() - 1);

// What a navigation costs the window: parsing the web view's address, then judging it.
void parse_and_judge(benchmark::State& state) {
    for (auto _ : state)
        for (auto const* text : targets)
            benchmark::DoNotOptimize(kestrova::judge_navigation(*url::parse(text)));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(targets.size()));
}
BENCHMARK(parse_and_judge);

} // namespace
