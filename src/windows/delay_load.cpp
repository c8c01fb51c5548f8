// A delay-loaded system library that is missing ends the program as a failed start does: status 101 and one
// line on standard error that names the library, instead of the loader's unhandled exception. The URL library
// delay-loads icu.dll, which Windows 10 1903 and later carry; ASCII hosts and patterns never call it, so only
// what truly needs Unicode data gets here on a system without it.
#include <cstdio>
#include <string>
// delayimp.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <delayimp.h>
// clang-format on

namespace {

constexpr UINT start_failure = 101;

[[noreturn]] void fail(std::string const& what) {
    std::fprintf(stderr, "error while running kestrova application: %s\n", what.c_str());
    std::fflush(stderr);
    ExitProcess(start_failure);
}

FARPROC WINAPI delay_load_failed(unsigned notification, PDelayLoadInfo info) {
    std::string const library = info && info->szDll ? info->szDll : "a delay-loaded library";
    std::string const error = " failed: error " + std::to_string(info ? info->dwLastError : GetLastError());
    if (notification == dliFailLoadLib)
        fail("LoadLibrary(" + library + ")" + error);
    if (notification == dliFailGetProc) {
        std::string const function = info->dlp.fImportByName && info->dlp.szProcName
                                         ? std::string(info->dlp.szProcName)
                                         : "#" + std::to_string(info->dlp.dwOrdinal);
        fail("GetProcAddress(" + library + ", " + function + ")" + error);
    }
    return nullptr;
}

} // namespace

// The delay-load helper of mingw-w64's runtime (and of MSVC's) calls this hook when a library or one of its
// functions cannot be had; without one it raises the exception that nothing handles.
// delayimp.h has declared it with C linkage already.
PfnDliHook __pfnDliFailureHook2 = &delay_load_failed;
