// Stage timings of a WebKitGTK program from outside, for the start-up benchmark: loaded with LD_PRELOAD, it
// writes one line "<wall-clock ms> <stage>" per stage to the file named by STAGE_TRACE_FILE, in the process
// whose executable is STAGE_TRACE_EXE (the launchers before it pass the environment on). It only watches
// calls that the program makes into GLib, GTK and WebKit, so the program itself carries nothing for it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit/webkit.h>

static FILE* trace;
static pthread_t main_thread;
static gboolean framework_started;
static gboolean description_seen;
static int web_processes;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void stage(char const* name, char const* detail) {
    if (!trace)
        return;
    fprintf(trace, "%.3f %s%s%s\n", now_ms(), name, detail ? " " : "", detail ? detail : "");
    fflush(trace);
}

__attribute__((constructor)) static void start(void) {
    char exe[4096];
    ssize_t const length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    char const* wanted = getenv("STAGE_TRACE_EXE");
    if (length <= 0 || !wanted)
        return;
    exe[length] = '\0';
    if (strcmp(exe, wanted) != 0)
        return;
    char const* file = getenv("STAGE_TRACE_FILE");
    trace = file ? fopen(file, "a") : NULL;
    main_thread = pthread_self();
    // The engine's own processes inherit the environment; only this one is traced.
    unsetenv("LD_PRELOAD");
    stage("process-start", NULL);
}

#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

// The program builds its description on a thread of its own and joins it before the framework starts.
int pthread_join(pthread_t thread, void** value) {
    int rc = NEXT(int (*)(pthread_t, void**), "pthread_join")(thread, value);
    if (!framework_started && !description_seen && pthread_equal(pthread_self(), main_thread)) {
        description_seen = TRUE;
        stage("description-built", NULL);
    }
    return rc;
}

gboolean gtk_init_check(void) {
    framework_started = TRUE;
    stage("framework-start", NULL);
    return NEXT(gboolean(*)(void), "gtk_init_check")();
}

void gtk_init(void) {
    framework_started = TRUE;
    stage("framework-start", NULL);
    NEXT(void (*)(void), "gtk_init")();
}

static void web_process(WebKitWebContext* context, gpointer data) {
    (void)context;
    (void)data;
    char n[16];
    snprintf(n, sizeof n, "%d", ++web_processes);
    stage("web-process-launch", n);
}

static void watch_context(WebKitWebContext* context) {
    if (!context || g_object_get_data(G_OBJECT(context), "stage-trace"))
        return;
    g_object_set_data(G_OBJECT(context), "stage-trace", context);
    g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(web_process), NULL);
}

WebKitWebContext* webkit_web_context_new(void) {
    WebKitWebContext* context = NEXT(WebKitWebContext * (*)(void), "webkit_web_context_new")();
    watch_context(context);
    return context;
}

GtkWidget* webkit_web_view_new(void) {
    watch_context(webkit_web_context_get_default());
    return NEXT(GtkWidget * (*)(void), "webkit_web_view_new")();
}

// A web view in no window (one that only starts a web process, say) shows nothing: its loads are stages of
// their own.
static gboolean in_window(WebKitWebView* view) {
    return gtk_widget_get_root(GTK_WIDGET(view)) != NULL;
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)data;
    static char const* const names[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
    static char const* const hidden[] = {"hidden-load-started", "hidden-load-redirected",
                                         "hidden-load-committed", "hidden-load-finished"};
    stage(in_window(view) ? names[event] : hidden[event], webkit_web_view_get_uri(view));
    // What the shown page is drawn with: the benchmark reports it beside the display's GL.
    if (event == WEBKIT_LOAD_COMMITTED && in_window(view)) {
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        stage("acceleration-policy", webkit_settings_get_hardware_acceleration_policy(settings) ==
                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                         ? "never"
                                         : "always");
    }
}

static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, gpointer data) {
    (void)data;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && in_window(view)) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        stage("navigation-decision",
              webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    }
    return FALSE;
}

static void watch_view(WebKitWebView* view) {
    if (g_object_get_data(G_OBJECT(view), "stage-trace"))
        return;
    g_object_set_data(G_OBJECT(view), "stage-trace", view);
    watch_context(webkit_web_view_get_context(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), NULL);
}

void webkit_web_view_load_uri(WebKitWebView* view, gchar const* uri) {
    watch_view(view);
    stage("load-request", uri);
    NEXT(void (*)(WebKitWebView*, gchar const*), "webkit_web_view_load_uri")(view, uri);
}

void webkit_web_view_load_html(WebKitWebView* view, gchar const* content, gchar const* base_uri) {
    watch_view(view);
    stage("load-request", base_uri ? base_uri : "about:blank");
    NEXT(void (*)(WebKitWebView*, gchar const*, gchar const*), "webkit_web_view_load_html")
    (view, content, base_uri);
}

static void mapped(GtkWidget* widget, gpointer data) {
    (void)data;
    stage("window-mapped", NULL);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
    stage("renderer", renderer ? G_OBJECT_TYPE_NAME(renderer) : "none");
}

void gtk_window_present(GtkWindow* window) {
    stage("window-created", NULL);
    g_signal_connect(window, "map", G_CALLBACK(mapped), NULL);
    NEXT(void (*)(GtkWindow*), "gtk_window_present")(window);
}
