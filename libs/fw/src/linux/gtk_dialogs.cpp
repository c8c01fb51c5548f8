// Script dialogs and the print window on WebKitGTK: how many a document shows, and that none keeps the
// program once its window closes.
#include "gtk_internal.hpp"

#include <vector>

namespace fw::backend {

namespace {

dialog_limit::kind kind_of(WebKitScriptDialogType type) {
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return dialog_limit::kind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return dialog_limit::kind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        return dialog_limit::kind::leave_page;
    default:
        return dialog_limit::kind::alert;
    }
}

// No document keeps the player in a loop of dialogs (page_rules.hpp): the engine names no frame here, so the
// page script has already refused every document not of the top document's origin, and what comes here is
// counted against the top document.
gboolean limit_dialogs(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) noexcept {
    try {
        auto& dialogs = static_cast<native_window*>(data)->dialogs;
        auto const verdict = dialogs.opening(kind_of(webkit_script_dialog_get_dialog_type(dialog)));
        if (verdict == dialog_limit::verdict::show)
            return FALSE;
        if (verdict == dialog_limit::verdict::leave)
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    } catch (...) {
        return TRUE;
    }
}

// Closing the main window ends the program whatever dialog is open over it: a print window runs a loop of
// its own, which would keep the program until the player closed it too.
gboolean close_dialogs(GtkWindow* window, gpointer) noexcept {
    GListModel* toplevels = gtk_window_get_toplevels();
    std::vector<GtkWindow*> dialogs;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        g_ptr<GtkWindow> other(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        if (other.get() != window && gtk_window_get_transient_for(other.get()) == window)
            dialogs.push_back(other.get());
    }
    for (GtkWindow* dialog : dialogs)
        gtk_window_close(dialog);
    return FALSE;
}

} // namespace

void decide_script_dialogs(native_window& window) {
    g_signal_connect(window.view, "script-dialog", G_CALLBACK(&limit_dialogs), &window);
    g_signal_connect(window.window, "close-request", G_CALLBACK(&close_dialogs), nullptr);
}

} // namespace fw::backend
