// One running copy per data folder, and the session's end as a close. Two copies on one data folder would run
// two network processes on the same storage files and lose what one of them wrote; a second start therefore
// hands over to the running copy. The session bus carries that hand-over (GApplication's uniqueness on the
// identifier); a lock in the data folder holds where there is no bus, or where two buses meet one folder.
#include "gtk_instance.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <glib-unix.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace fw::backend {

namespace {

constexpr char const* lock_name = "instance.lock";

gpointer hold_window(gconstpointer window, gpointer) noexcept {
    return g_object_ref(const_cast<gpointer>(window));
}

gboolean close_windows(gpointer data) noexcept {
    auto* application = static_cast<GtkApplication*>(data);
    // As the player closes them; the last one gone ends the run with status 0. Before the first window
    // there is nothing to close, and the run just ends.
    // Held, since closing one window may take another with it.
    GList* windows = g_list_copy_deep(gtk_application_get_windows(application), &hold_window, nullptr);
    if (!windows)
        g_application_quit(G_APPLICATION(application));
    for (GList* w = windows; w; w = w->next)
        gtk_window_close(GTK_WINDOW(w->data));
    g_list_free_full(windows, &g_object_unref);
    return G_SOURCE_CONTINUE;
}

} // namespace

g_ptr<GtkApplication> register_single_copy(std::string const& identifier) {
    g_ptr<GtkApplication> application(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    if (!g_application_register(G_APPLICATION(application.get()), nullptr, nullptr)) {
        application.reset(gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));
        return application;
    }
    if (!g_application_get_is_remote(G_APPLICATION(application.get())))
        return application;
    // For a remote copy, running sends the activation to the running copy and returns once it is sent.
    g_application_run(G_APPLICATION(application.get()), 0, nullptr);
    return nullptr;
}

data_folder_lock::~data_folder_lock() {
    if (m_fd >= 0)
        close(m_fd);
}

data_folder_lock::state data_folder_lock::take(std::string const& data_dir) {
    // The folder is the player's alone; the engine would make it, with the umask's mode, a moment later.
    if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0)
        return state::unavailable;
    std::string const path = data_dir + "/" + lock_name;
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return state::unavailable;
    // The kernel lets the lock go with the process, however it ends: a copy that was killed leaves none.
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return state::held;
    int const reason = errno;
    close(m_fd);
    m_fd = -1;
    return reason == EWOULDBLOCK ? state::taken_by_another : state::unavailable;
}

signal_watch::signal_watch(GtkApplication* application) {
    for (int const signal : std::array{SIGTERM, SIGINT, SIGHUP})
        m_sources.push_back(g_unix_signal_add(signal, &close_windows, application));
}

signal_watch::~signal_watch() {
    for (guint const source : m_sources)
        g_source_remove(source);
}

void present_running_window(GtkApplication* application) {
    if (GtkWindow* window = gtk_application_get_active_window(application))
        gtk_window_present(window);
}

} // namespace fw::backend
