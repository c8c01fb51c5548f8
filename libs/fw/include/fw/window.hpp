#pragma once

#include <functional>
#include <fw/app.hpp>
#include <fw/error.hpp>
#include <optional>
#include <string>
#include <vector>

namespace url {
class url;
}

namespace fw {

// Decides a top-level navigation of a window: true lets it proceed, false cancels it.
using navigation_hook = std::function<bool(url::url const& target)>;
// Receives the http or https address of a download that the web view would have started; the framework
// writes no response to disk, the program may hand the address to the player's browser.
using download_hook = std::function<void(url::url const& address)>;

struct logical_size {
    double width = 0;
    double height = 0;
};

// A place on the virtual screen, in physical pixels.
struct screen_position {
    int x = 0;
    int y = 0;
};

// What a window is built from; the backends read it.
struct window_options {
    std::string label;
    std::string app_path; // relative to the built-in origin; "index.html" is addressed as its root
    std::string title;
    std::optional<logical_size> inner_size;
    std::optional<logical_size> min_inner_size;
    std::vector<std::string> initialization_scripts;
    navigation_hook on_navigation;
    std::vector<std::string> hook_schemes; // lower-case scheme names, without ':'
    download_hook on_download;
    std::string failed_load_page; // app path of the built-in page for a failed top-level load; empty: none
    // An http(s) address on the site that the first navigation will likely go to; empty: none.
    std::string warm_up_site;
    // The window keeps its size, maximised state, zoom and place for its next start.
    bool remember_state = false;
    // How the window starts: set by the framework from what it remembered and the screens it is on.
    bool start_maximized = false;
    double start_zoom = 1;
    std::optional<screen_position> start_position; // physical pixels; none: where the platform puts it
};

// A handle of a window that the framework keeps; dropping it leaves the window open.
class window {
public:
    explicit window(std::string label) : m_label(std::move(label)) {}
    std::string const& label() const noexcept { return m_label; }

private:
    std::string m_label;
};

class window_builder {
public:
    window_builder(app& application, std::string label, std::string app_path);

    window_builder& title(std::string title);
    window_builder& inner_size(double width, double height);
    window_builder& min_inner_size(double width, double height);
    // Runs in every frame of every document, before the document's own scripts.
    window_builder& initialization_script(std::string source);
    window_builder& on_navigation(navigation_hook hook);
    // A scheme that no web view loads: a top-level navigation to it ends at the navigation hook, which is
    // asked at once, and leaves the current page as it was; a frame's navigation to it fails in the frame.
    window_builder& hook_scheme(std::string scheme);
    window_builder& on_download(download_hook hook);
    // The built-in page shown in place of the engine's error page when a top-level load fails.
    window_builder& failed_load_page(std::string app_path);
    // An http or https address that the start page will likely move on to: where the engine keeps one web
    // process per site, the backend starts that site's process (and looks up its host) while the start page
    // loads, so that the move need not wait for it. Nothing is requested from the site and no page sees it.
    window_builder& warm_up_site(std::string address);
    // The window starts as the player left it at the end of the last run (its size, maximised state, zoom
    // and, where the platform lets a program place a window, its place), kept in a small file in the data
    // folder; never larger than the screen, nor off it. Without a saved state it starts as built.
    window_builder& remember_state();

    // Creates the window and its web view at once and starts loading.
    [[nodiscard]] result<window> build();

private:
    app* m_app;
    window_options m_options;
};

} // namespace fw
