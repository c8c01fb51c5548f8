#pragma once

// What the run's platform objects are, for the files that make them (win_backend.cpp) and make them again
// after a browser process's end (win_recovery.cpp).
#include "win_internal.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fw::backend {

using create_environment_fn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// What every window shares; it lives for the whole run, on the user-interface thread.
struct platform {
    runtime* rt = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON large_icon = nullptr; // from the executable's resources, at the system's sizes
    HICON small_icon = nullptr;
    com_ptr<ICoreWebView2Environment> environment;
    std::size_t open_windows = 0;
    std::size_t windows_built = 0;
    std::optional<error> failure;
    // What a new environment is made with, when the browser process of the one before has ended.
    create_environment_fn create_environment = nullptr;
    std::wstring data_folder;
    // Counts the environments of the run; while one is being made (the first, or a new one), the windows
    // that wait for it, with the address that each loads then.
    unsigned generation = 0;
    bool renewing = false;
    std::vector<std::pair<HWND, std::string>> awaiting_environment;
};

// The run's platform objects while it runs, else nullptr (win_backend.cpp).
extern platform* current;

// Ends the loop with status 101 after a start failure, which the run then answers (win_backend.cpp).
void stop_with(error failure);

// Makes the window's web view in the run's environment, which then loads `address` (win_backend.cpp).
result<> create_webview(native_window& win, std::string address);

// Makes a new environment on the run's data folder, for the windows that wait for one (win_backend.cpp).
void renew_environment(platform& p);

} // namespace fw::backend
