// A web process extension for spare_process's "extension" treatment: on the context's message, a web process
// that has never been given a page (WebKit's spare) ends itself.
#include <string.h>
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

static gboolean had_page;

static void page_created(WebKitWebProcessExtension* extension, WebKitWebPage* page, gpointer data) {
    (void)extension;
    (void)page;
    (void)data;
    had_page = TRUE;
}

static void message_received(WebKitWebProcessExtension* extension, WebKitUserMessage* message,
                             gpointer data) {
    (void)extension;
    (void)data;
    if (!had_page && strcmp(webkit_user_message_get_name(message), "exit-if-pageless") == 0)
        _exit(0);
}

G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), NULL);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(message_received), NULL);
}
