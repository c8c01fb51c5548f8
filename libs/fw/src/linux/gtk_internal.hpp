#pragma once

// What the Linux backend's files share.
#include "../navigation_tracker.hpp"
#include "../runtime.hpp"

#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <string_view>
#include <webkit/webkit.h>

namespace url {
class url;
}

namespace fw::backend {

template <class T> struct g_object_deleter {
    void operator()(T* object) const noexcept { g_object_unref(object); }
};
template <class T> using g_ptr = std::unique_ptr<T, g_object_deleter<T>>;

// A window with its web view; freed with the GTK window.
struct native_window {
    runtime* rt = nullptr;
    window_options options;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    navigation_tracker navigation;
};

// The window whose web view this is, or nullptr for a view the backend did not make.
native_window* window_of_view(WebKitWebView* view) noexcept;

// Registers the page-call scheme on the web context (gtk_channel.cpp).
void register_page_channel(runtime& rt, WebKitWebContext* context);

// Adds the top-level navigation observer to a window's scripts and connects the navigation signals of its
// web view; `start` is the framework's own first load, which announces itself (gtk_navigation.cpp).
void track_navigations(native_window& window, WebKitUserContentManager* scripts, std::string const& start);

} // namespace fw::backend
