// The smallest WebKitGTK 6.0 window, the yardstick for the program's start: a 1280 x 800 window whose
// inline page moves on to the game address (the last argument) at once. It keeps the engine's defaults.
// With --app-origin the same page is served from app://localhost/, the program's built-in origin, instead of
// being loaded as about:blank: what the origin alone costs. With --no-acceleration the web view's hardware
// acceleration policy is NEVER, which together with GSK_RENDERER=cairo in the environment is what the
// program chooses on a machine whose GL is software: the same settings, without the program.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit/webkit.h>

static gchar* page;

static void quit(GtkWidget* window, gpointer loop) {
    (void)window;
    g_main_loop_quit(loop);
}

static void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GInputStream* stream = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(page), "text/html");
    g_object_unref(stream);
}

int main(int argc, char** argv) {
    gboolean app_origin = FALSE;
    gboolean no_acceleration = FALSE;
    int arg = 1;
    for (; arg < argc - 1; ++arg)
        if (strcmp(argv[arg], "--app-origin") == 0)
            app_origin = TRUE;
        else if (strcmp(argv[arg], "--no-acceleration") == 0)
            no_acceleration = TRUE;
        else
            break;
    if (arg != argc - 1 || argv[arg][0] == '-') {
        fprintf(stderr, "usage: %s [--app-origin] [--no-acceleration] <game address>\n", argv[0]);
        return 2;
    }
    gtk_init();
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    page = g_strdup_printf("<script>location.href = '%s';</script>", argv[arg]);
    if (app_origin) {
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, "app", serve_page, NULL, NULL);
        webkit_security_manager_register_uri_scheme_as_secure(
            webkit_web_context_get_security_manager(context), "app");
    }
    GtkWidget* view = webkit_web_view_new();
    if (no_acceleration)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(quit), loop);

    if (app_origin)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
    else
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_free(page);
    return 0;
}
