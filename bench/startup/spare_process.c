// What becomes of the spare web process that WebKitGTK 2.50 starts after a window's first cross-site move,
// and what a later navigation costs, for one way of treating it (the first argument):
//   none        nothing (the yardstick)
//   throwaway   a web view of the same context and session, in no window, loads an empty document on the
//               game's site once the spare runs, and is dropped when it has loaded
//   related     the same with a view related to the window's (the window's own process)
//   cache-model the context's cache model becomes WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER once the spare runs
//   extension   a web process extension (spare_extension/ beside this program) ends its process on the
//               context's message if that process never got a page; the message goes out once the spare runs
// The window shows a start page on app://localhost/ that moves on to the game at once, as the program does.
// After the game has loaded: a top-level navigation to a scheme whose requests fail (as the program's
// open-outside scheme), one to another site, and one back to the game, each by the page's script. Four
// seconds after the treatment (a second after the game's load, once the spare runs) and after each navigation
// it counts the web processes among its descendants and their PSS. It prints one JSON line and ends.
#define _GNU_SOURCE
#include <dirent.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit/webkit.h>

#define HOOK_SCHEME "kestrova-open-external"
#define SETTLE_MS 4000

static char const* variant;
static char const* game_url;
static char const* other_url;
static gchar* start_page;
static GMainLoop* loop;
static WebKitWebContext* context;
static WebKitNetworkSession* session;
static WebKitWebView* view;
static WebKitWebView* throwaway;
static GString* out;

// What comes next: the game's load, the treatment, then the navigations one after the other.
enum stage { LOADING_GAME, WAITING_FOR_SPARE, SETTLING, TO_HOOK, TO_OTHER, BACK_TO_GAME, DONE };
static enum stage stage = LOADING_GAME;
static int launches;
static gint64 decided_at;
static gint64 loaded_at;
static gint64 treated_at;
static int launches_at_load;

static double ms_since(gint64 t) {
    return (double)(g_get_monotonic_time() - t) / 1000.0;
}

// ---- processes ----

struct proc {
    int pid, ppid;
    char comm[32];
};

static int read_processes(struct proc* list, int max) {
    DIR* dir = opendir("/proc");
    int n = 0;
    struct dirent* entry;
    while (dir && n < max && (entry = readdir(dir))) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char path[300], line[512];
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE* f = fopen(path, "r");
        if (!f)
            continue;
        size_t const got = fread(line, 1, sizeof line - 1, f);
        fclose(f);
        line[got] = '\0';
        char* open = strchr(line, '(');
        char* close = strrchr(line, ')');
        if (!open || !close)
            continue;
        *close = '\0';
        struct proc* p = &list[n++];
        p->pid = atoi(entry->d_name);
        g_strlcpy(p->comm, open + 1, sizeof p->comm);
        p->ppid = atoi(close + 4);
    }
    if (dir)
        closedir(dir);
    return n;
}

static long pss_kib(int pid) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
    FILE* f = fopen(path, "r");
    long pss = -1;
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "Pss: %ld kB", &pss) == 1)
            break;
    if (f)
        fclose(f);
    return pss;
}

static gboolean descends_from_us(struct proc const* list, int n, int pid) {
    for (int hops = 0; hops < 64 && pid > 1; ++hops) {
        if (pid == getpid())
            return TRUE;
        int parent = 0;
        for (int i = 0; i < n; ++i)
            if (list[i].pid == pid)
                parent = list[i].ppid;
        pid = parent;
    }
    return FALSE;
}

// Web processes among our descendants (zombies, which have no PSS, left out); their PSS in `pss` if given.
static int web_processes(long* pss, int max) {
    static struct proc list[4096];
    int const n = read_processes(list, 4096);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (strncmp(list[i].comm, "WebKitWebProces", 15) != 0 || !descends_from_us(list, n, list[i].pid))
            continue;
        long const kib = pss_kib(list[i].pid);
        if (kib < 0)
            continue;
        if (pss && count < max)
            pss[count] = kib;
        ++count;
    }
    return count;
}

// The whole tree's PSS: this process and every descendant.
static long tree_pss_kib(void) {
    static struct proc list[4096];
    int const n = read_processes(list, 4096);
    long sum = 0;
    for (int i = 0; i < n; ++i)
        if (descends_from_us(list, n, list[i].pid)) {
            long const kib = pss_kib(list[i].pid);
            sum += kib > 0 ? kib : 0;
        }
    return sum;
}

static void snapshot(char const* name) {
    long pss[32];
    int const n = web_processes(pss, 32);
    g_string_append_printf(out, ",\"%s\":{\"web\":%d,\"web_pss\":[", name, n);
    for (int i = 0; i < n && i < 32; ++i)
        g_string_append_printf(out, "%s%.1f", i ? "," : "", (double)pss[i] / 1024.0);
    g_string_append_printf(out, "],\"tree_pss\":%.1f}", (double)tree_pss_kib() / 1024.0);
}

// ---- the treatments ----

static void drop_throwaway(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED || v != throwaway)
        return;
    g_string_append_printf(out, ",\"throwaway_loaded_ms\":%.1f", ms_since(treated_at));
    g_signal_handlers_disconnect_by_data(v, &throwaway);
    g_clear_object(&throwaway);
}

static void treat(void) {
    treated_at = g_get_monotonic_time();
    if (strcmp(variant, "throwaway") == 0 || strcmp(variant, "related") == 0) {
        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_javascript(settings, FALSE);
        if (strcmp(variant, "related") == 0)
            throwaway = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, NULL));
        else
            throwaway = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "network-session", session, "settings", settings, NULL));
        g_object_ref_sink(throwaway);
        g_object_unref(settings);
        g_signal_connect(throwaway, "load-changed", G_CALLBACK(drop_throwaway), &throwaway);
        webkit_web_view_load_html(throwaway, "", game_url);
    } else if (strcmp(variant, "cache-model") == 0) {
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    } else if (strcmp(variant, "extension") == 0) {
        webkit_web_context_send_message_to_all_extensions(context,
                                                          webkit_user_message_new("exit-if-pageless", NULL));
    }
}

// ---- the sequence ----

static void navigate(char const* address) {
    gchar* script = g_strdup_printf("location.href = '%s';", address);
    webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
    g_free(script);
}

static gboolean next_navigation(gpointer data) {
    (void)data;
    switch (stage) {
    case SETTLING:
        snapshot("treated");
        stage = TO_HOOK;
        navigate(HOOK_SCHEME ":https%3A%2F%2Foutside.example%2F");
        break;
    case TO_HOOK:
        snapshot("after_hook");
        stage = TO_OTHER;
        navigate(other_url);
        break;
    case TO_OTHER:
        snapshot("after_other");
        stage = BACK_TO_GAME;
        navigate(game_url);
        break;
    case BACK_TO_GAME:
        snapshot("after_game");
        stage = DONE;
        g_string_append_printf(out, ",\"launches\":%d}", launches);
        printf("%s\n", out->str);
        fflush(stdout);
        g_main_loop_quit(loop);
        break;
    default:
        break;
    }
    return G_SOURCE_REMOVE;
}

static gboolean wait_for_spare(gpointer data) {
    (void)data;
    // The spare is the first process to start after the load, a little after it; a treatment that comes
    // before it has nothing to act on. A second later the page's frames have started their workers too.
    static double spare_after = -1;
    if (spare_after < 0 && launches > launches_at_load)
        spare_after = ms_since(loaded_at);
    if ((spare_after < 0 || ms_since(loaded_at) < 1000) && ms_since(loaded_at) < 5000)
        return G_SOURCE_CONTINUE;
    g_string_append_printf(out,
                           ",\"spare_after_ms\":%.1f,\"launches_at_load\":%d,\"launches_at_treatment\":%d",
                           spare_after, launches_at_load, launches);
    treat();
    stage = SETTLING;
    g_timeout_add(SETTLE_MS, next_navigation, NULL);
    return G_SOURCE_REMOVE;
}

static void count_launch(WebKitWebContext* c, gpointer data) {
    (void)c;
    (void)data;
    ++launches;
}

static gboolean decide(WebKitWebView* v, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    (void)v;
    (void)data;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    decided_at = g_get_monotonic_time();
    if (stage != TO_HOOK || !g_str_has_prefix(uri, HOOK_SCHEME ":"))
        return FALSE;
    // As the program's hook does for a target it cannot place: let it go on, and see whether a web process
    // starts inside use(), which only the top document's navigation to another site does.
    int const before = launches;
    webkit_policy_decision_use(decision);
    g_string_append_printf(out, ",\"hook_use_ms\":%.1f,\"hook_launches_in_use\":%d", ms_since(decided_at),
                           launches - before);
    return TRUE;
}

static void load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
    (void)data;
    char const* uri = webkit_web_view_get_uri(v);
    if (event == WEBKIT_LOAD_COMMITTED && stage == TO_OTHER && g_str_has_prefix(uri, other_url))
        g_string_append_printf(out, ",\"other_commit_ms\":%.1f", ms_since(decided_at));
    if (event == WEBKIT_LOAD_COMMITTED && stage == BACK_TO_GAME && g_str_has_prefix(uri, game_url))
        g_string_append_printf(out, ",\"game_again_commit_ms\":%.1f", ms_since(decided_at));
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    if (stage == LOADING_GAME && g_str_has_prefix(uri, game_url)) {
        stage = WAITING_FOR_SPARE;
        loaded_at = g_get_monotonic_time();
        launches_at_load = launches;
        g_timeout_add(20, wait_for_spare, NULL);
    } else if ((stage == TO_OTHER && g_str_has_prefix(uri, other_url)) ||
               (stage == BACK_TO_GAME && g_str_has_prefix(uri, game_url))) {
        g_timeout_add(SETTLE_MS, next_navigation, NULL);
    }
}

static gboolean load_failed(WebKitWebView* v, WebKitLoadEvent event, gchar* uri, GError* error,
                            gpointer data) {
    (void)v;
    (void)event;
    (void)error;
    (void)data;
    if (stage == TO_HOOK && g_str_has_prefix(uri, HOOK_SCHEME ":")) {
        g_string_append_printf(out, ",\"hook_failed_ms\":%.1f", ms_since(decided_at));
        g_timeout_add(SETTLE_MS, next_navigation, NULL);
    }
    return TRUE;
}

static void serve_start_page(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GInputStream* stream = g_memory_input_stream_new_from_data(start_page, (gssize)strlen(start_page), NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(start_page), "text/html");
    g_object_unref(stream);
}

static void fail_hook_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "ends at the hook");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr,
                "usage: %s none|throwaway|related|cache-model|extension <game address> <other address>\n",
                argv[0]);
        return 2;
    }
    variant = argv[1];
    game_url = argv[2];
    other_url = argv[3];
    gtk_init();
    loop = g_main_loop_new(NULL, FALSE);
    out = g_string_new(NULL);
    g_string_append_printf(out, "{\"variant\":\"%s\"", variant);

    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "spare-process", NULL);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "spare-process", NULL);
    session = webkit_network_session_new(data_dir, cache_dir);
    context = webkit_web_context_new();
    if (strcmp(variant, "extension") == 0) {
        gchar* self = g_file_read_link("/proc/self/exe", NULL);
        gchar* here = g_path_get_dirname(self);
        gchar* folder = g_build_filename(here, "spare_extension", NULL);
        webkit_web_context_set_web_process_extensions_directory(context, folder);
        g_free(folder);
        g_free(here);
        g_free(self);
    }
    g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(count_launch), NULL);
    start_page = g_strdup_printf("<script>location.href = '%s';</script>", game_url);
    webkit_web_context_register_uri_scheme(context, "app", serve_start_page, NULL, NULL);
    webkit_web_context_register_uri_scheme(context, HOOK_SCHEME, fail_hook_request, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_secure(security, HOOK_SCHEME);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_page_cache(settings, FALSE);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session",
                                        session, "settings", settings, NULL));
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide), NULL);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    g_signal_connect(view, "load-failed", G_CALLBACK(load_failed), NULL);

    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "app://localhost/");
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    return stage == DONE ? 0 : 1;
}
