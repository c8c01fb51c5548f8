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

struct logical_size {
    double width = 0;
    double height = 0;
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

    // Creates the window and its web view at once and starts loading.
    result<window> build();

private:
    app* m_app;
    window_options m_options;
};

} // namespace fw
