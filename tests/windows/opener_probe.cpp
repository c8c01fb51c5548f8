// Hands each command-line argument to the program's opener, as the open-outside requests do, and returns at
// once: the opener must not wait for what it launches.
#include "open_outside.hpp"

#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        int const length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string address(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        if (length > 0)
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, address.data(), length, nullptr, nullptr);
        address.resize(address.size() - 1);
        kestrova::open_external(address);
    }
    return 0;
}
