// The smallest WebKitGTK 6.0 window, the yardstick for the program's start: a 1280 x 800 window whose
// inline page moves on to the game address (the first argument) at once. It keeps the engine's defaults.
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit/webkit.h>

static void quit(GtkWidget* window, gpointer loop) {
    (void)window;
    g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <game address>\n", argv[0]);
        return 2;
    }
    gtk_init();
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(quit), loop);

    gchar* page = g_strdup_printf("<script>location.href = '%s';</script>", argv[1]);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
    g_free(page);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
