// Names the GL that GTK gets on this display, for the start-up benchmark's record of what each variant ran
// on: prints GL_RENDERER (a GPU's name, or llvmpipe, softpipe or swrast when the GL is software) and exits.
// Exit status 1, with the reason, when no GL context can be made.
#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <stdio.h>

int main(void) {
    gtk_init();
    GError* error = NULL;
    GdkGLContext* context = gdk_display_create_gl_context(gdk_display_get_default(), &error);
    if (context && gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        printf("%s (%s, GL %s)\n", (char const*)glGetString(GL_RENDERER), (char const*)glGetString(GL_VENDOR),
               (char const*)glGetString(GL_VERSION));
        return 0;
    }
    fprintf(stderr, "no GL context: %s\n", error ? error->message : "unknown reason");
    return 1;
}
