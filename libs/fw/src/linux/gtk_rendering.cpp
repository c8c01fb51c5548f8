// Software drawing where OpenGL is software or missing (rendering_choice.hpp says how it is chosen). On
// Mesa's software drivers GTK 4.8's GL renderer compiles about a hundred shaders inside the first window's
// realisation, on the UI thread, and holds about 100 MiB of buffers, and WebKit composites in the web process
// on the CPU with its own GL buffers: cairo and WebKit's non-composited drawing do the same work for far
// less.
#include "gtk_internal.hpp"
#include "rendering_choice.hpp"

#include <epoxy/gl.h>

namespace fw::backend {

namespace {

rendering chosen = rendering::engine_default;

// A context of the display's, realised and asked its renderer's name, then let go; GDK keeps the display's
// own GL setup, which a GL renderer would have made anyway.
gl_probe_result probe_gl() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    g_autoptr(GError) error = nullptr;
    g_ptr<GdkGLContext> context(gdk_display_create_gl_context(display, &error));
    if (!context || !gdk_gl_context_realize(context.get(), &error))
        return std::nullopt;
    gdk_gl_context_make_current(context.get());
    auto const* name = reinterpret_cast<char const*>(glGetString(GL_RENDERER));
    gl_probe_result result = name ? gl_probe_result(name) : std::nullopt;
    gdk_gl_context_clear_current();
    return result;
}

} // namespace

void choose_rendering_before_windows() {
    chosen = choose_rendering(&g_getenv, &probe_gl);
    // GTK 4.8 offers no renderer choice other than this variable, which each window reads when it is
    // realised; no window exists yet and no web process has started.
    if (chosen == rendering::software)
        g_setenv("GSK_RENDERER", "cairo", TRUE);
}

void apply_rendering(WebKitSettings* settings) {
    if (chosen == rendering::software)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

} // namespace fw::backend
