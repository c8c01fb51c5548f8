// Parses every line of an address list and builds its serialisation, with callgrind counting instructions
// only inside the parse loop; bench/url_instructions.sh runs it and divides by the number of addresses.
// With --nul the addresses are separated by NUL bytes instead (so that they may hold newlines); with --base,
// each is parsed against that base URL, so that the list may hold relative references.
//
// Usage: url_instructions [--nul] [--base URL] <address list> [passes]

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <url/url.hpp>
#include <valgrind/callgrind.h>
#include <vector>

int main(int argc, char** argv) {
    char separator = '\n';
    std::optional<url::url> base;
    int arg = 1;
    for (; arg < argc && std::string_view(argv[arg]).starts_with("--"); ++arg) {
        std::string_view const option = argv[arg];
        if (option == "--nul") {
            separator = '\0';
        } else if (option == "--base" && arg + 1 < argc) {
            base = url::parse(argv[++arg]);
            if (!base) {
                std::fprintf(stderr, "url_instructions: the base URL %s does not parse\n", argv[arg]);
                return 2;
            }
        } else {
            break;
        }
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: url_instructions [--nul] [--base URL] <address list> [passes]\n");
        return 2;
    }
    std::ifstream in(argv[arg]);
    if (!in) {
        std::fprintf(stderr, "url_instructions: cannot read %s\n", argv[arg]);
        return 2;
    }
    std::vector<std::string> addresses;
    for (std::string line; std::getline(in, line, separator);)
        addresses.push_back(line);
    int const passes = arg + 1 < argc ? std::stoi(argv[arg + 1]) : 1;

    std::size_t bytes = 0;
    auto run = [&] {
        std::size_t failures = 0;
        for (auto const& address : addresses) {
            auto const parsed = url::parse(address, base ? &*base : nullptr);
            if (parsed)
                bytes += parsed->href().size();
            else
                ++failures;
        }
        return failures;
    };
    // One pass outside the count, so that one-time set-up (the IDNA converter, the allocator's first pages)
    // is not charged to the addresses.
    auto const failures = run();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int pass = 0; pass < passes; ++pass)
        run();
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("addresses %zu\npasses %d\nfailures %zu\nhref bytes %zu\n", addresses.size(), passes,
                failures, bytes);
    return failures == 0 ? 0 : 1;
}
