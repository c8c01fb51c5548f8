// Parts of the Windows backend that need no WebView2 runtime, run under wine: the description thread's
// stack, WIC decoding with the one format's decoder, and the known folder of the web view's data.
// usage: backend_probe ICON_32_PNG ICON_32_RGBA (Windows paths); prints one line per failed check.
#include "backend.hpp"
#include "runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fw/thread.hpp>
#include <iterator>
#include <objbase.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

int failures = 0;

void check(bool ok, std::string const& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

std::vector<std::uint8_t> read_file(wchar_t const* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ULONG_PTR stack_reservation() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return high - low;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: backend_probe ICON_32_PNG ICON_32_RGBA\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    check(stack_reservation() == ULONG_PTR{1} << 20, "the main thread reserves 1 MiB");
    ULONG_PTR described = 0;
    auto const started =
        fw::run_on_thread(std::size_t{8} << 20, [&described]() noexcept { described = stack_reservation(); });
    check(started.has_value(), "the description thread starts");
    check(described == ULONG_PTR{8} << 20,
          "the description thread reserves 8 MiB, not " + std::to_string(described));

    auto const png = read_file(argv[1]);
    auto const rgba = read_file(argv[2]);
    check(!png.empty() && rgba.size() == 32 * 32 * 4, "the icon files are read");
    struct decode_case {
        fw::backend::image_format format;
        bool decodes;
        char const* what;
    };
    decode_case const cases[] = {
        {fw::backend::image_format::png, true, "a PNG with the PNG decoder"},
        {fw::backend::image_format::jpeg, false, "a PNG with the JPEG decoder"},
    };
    for (auto const& c : cases) {
        auto const image = fw::backend::decode_image(png, c.format);
        check(image.has_value() == c.decodes, std::string(c.what) + (c.decodes ? " decodes" : " is refused") +
                                                  (image ? "" : ": " + image.error().message()));
        if (image && c.decodes)
            check(image->width == 32 && image->height == 32 && image->rgba == rgba,
                  std::string(c.what) + " gives the window icon's pixels");
    }
    auto const truncated =
        fw::backend::decode_image(std::span(png).first(png.size() / 2), fw::backend::image_format::png);
    check(!truncated, "half a PNG is refused");

    auto const local = fw::backend::folder(fw::backend::known_folder::local_data);
    char const* expected = std::getenv("LOCALAPPDATA");
    check(local && expected && *local == expected,
          "local data is the local application-data folder: " + (local ? *local : local.error().message()));

    CoUninitialize();
    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
