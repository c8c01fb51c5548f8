// Parts of the Windows backend that need no WebView2 runtime, run under wine: the COM handler objects that
// every WebView2 callback goes through, the description thread's stack, WIC decoding with the one format's
// decoder, and the known folder of the web view's data.
// usage: backend_probe ICON_32_PNG ICON_32_RGBA (Windows paths); prints one line per failed check.
#include "backend.hpp"
#include "runtime.hpp"
#include "windows/win_internal.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fw/thread.hpp>
#include <iterator>
#include <memory>
#include <objbase.h>
#include <stdexcept>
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

// The handler objects: reference counting frees the function with the object, QueryInterface answers
// IUnknown and the one interface, and an exception becomes E_FAIL instead of crossing into the caller.
void check_handlers() {
    using fw::backend::make_handler;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> const watch = alive;
    auto handler = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [alive = std::move(alive)](ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            ++*alive;
            if (!args)
                throw std::runtime_error("no arguments");
            return S_OK;
        });
    struct query_case {
        IID const* iid;
        HRESULT expected;
        char const* what;
    };
    query_case const queries[] = {
        {&IID_IUnknown, S_OK, "IUnknown"},
        {&IID_ICoreWebView2NavigationStartingEventHandler, S_OK, "its own interface"},
        {&IID_ICoreWebView2ContentLoadingEventHandler, E_NOINTERFACE, "another handler interface"},
        {&IID_IAgileObject, E_NOINTERFACE, "IAgileObject"},
    };
    for (auto const& q : queries) {
        void* out = nullptr;
        HRESULT const hr = handler->QueryInterface(*q.iid, &out);
        check(hr == q.expected && (out != nullptr) == (hr == S_OK),
              std::string("QueryInterface for ") + q.what);
        if (out)
            static_cast<IUnknown*>(out)->Release();
    }
    check(handler->Invoke(nullptr, nullptr) == E_FAIL, "a throwing handler answers E_FAIL");
    handler->AddRef();
    check(handler->Release() == 1, "AddRef and Release balance");
    check(!watch.expired(), "the function lives while the handler does");
    handler.reset();
    check(watch.expired(), "the last Release frees the function");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: backend_probe ICON_32_PNG ICON_32_RGBA\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    check_handlers();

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
