// Opens addresses with the user's default handler through the shell.
#include "../open_outside.hpp"

#include <string>
// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace kestrova {

namespace {

std::wstring to_utf16(std::string const& text) {
    int const length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

} // namespace

void open_external(std::string_view address) noexcept {
    try {
        auto const launchable = launchable_address(address);
        if (!launchable)
            return;
        std::wstring const item = to_utf16(*launchable);
        if (item.empty())
            return;
        // The default verb, no parameters and no process handle: the shell starts the handler and returns
        // without waiting for it. The result is not looked at; failures on this road are silent.
        ShellExecuteW(nullptr, nullptr, item.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } catch (...) {
    }
}

} // namespace kestrova
