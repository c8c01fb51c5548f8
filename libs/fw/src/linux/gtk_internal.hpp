#pragma once

// What the Linux backend's files share: the page-call channel and the window lookup of the operations.
#include "../runtime.hpp"

#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <webkit/webkit.h>

namespace fw::backend {

// Registers the page-call scheme (ipc://localhost/<operation>) on the web context, as a secure scheme so that
// https pages may call it.
void register_page_channel(runtime& rt, WebKitWebContext* context);

// Prepares a new window's web view for page calls: labels the window and the view, adds the internal page
// script to every frame, and forgets a page's listeners and resources when its document is replaced. Call it
// before the view's first load.
void attach_page_channel(runtime& rt, GtkWindow* window, WebKitWebView* view,
                         WebKitUserContentManager* scripts, std::string const& label);

// The label that attach_page_channel() gave a window or web view; empty for an object it never saw.
std::string_view page_label(gpointer object) noexcept;

// The open window with this label, or nullptr.
GtkWindow* find_window(std::string_view label) noexcept;

} // namespace fw::backend
