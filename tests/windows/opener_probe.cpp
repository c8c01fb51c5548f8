// Hands each address of a file (UTF-8, each ended by a NUL, so that quotes, spaces and newlines reach it as
// they are) to the program's opener, as the open-outside requests do, then runs the thread's message loop
// until the launches that the opener posted to it have been made: the opener launches from the loop, never
// inside the handler that called it, and waits for nothing it launches.
#include "open_outside.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    std::ifstream file(std::filesystem::path(argv[1]), std::ios::binary);
    std::string const addresses{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file)
        return 2;
    for (std::size_t start = 0, end = 0; (end = addresses.find('\0', start)) != std::string::npos;
         start = end + 1)
        kestrova::open_external(std::string_view(addresses).substr(start, end - start));
    // The quit comes once no other message is waiting.
    PostQuitMessage(0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
