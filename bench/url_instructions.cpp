// Parses every line of an address list and builds its serialisation, with callgrind counting instructions
// only inside the parse loop; bench/url_instructions.sh runs it and divides by the number of addresses.
//
// Usage: url_instructions <address list> [passes]

#include <cstdio>
#include <fstream>
#include <string>
#include <url/url.hpp>
#include <valgrind/callgrind.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: url_instructions <address list> [passes]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "url_instructions: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> addresses;
    for (std::string line; std::getline(in, line);)
        addresses.push_back(line);
    int const passes = argc > 2 ? std::stoi(argv[2]) : 1;

    std::size_t bytes = 0;
    auto run = [&] {
        std::size_t failures = 0;
        for (auto const& address : addresses) {
            auto const parsed = url::parse(address);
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
