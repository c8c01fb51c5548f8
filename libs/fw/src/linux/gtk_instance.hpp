#pragma once

// One running copy per data folder, and closing on the session's signals (gtk_instance.cpp).
#include "gtk_internal.hpp"

#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace fw::backend {

// The application, unique on its identifier where the session bus allows. None when a copy already runs on
// the bus: this start has then asked it to show its window. Without a bus, or where the bus refuses the name,
// the application is not unique and the data folder's lock decides.
g_ptr<GtkApplication> register_single_copy(std::string const& identifier);

// An exclusive lock on a file in the data folder, held while the object lives.
class data_folder_lock {
public:
    enum class state {
        held,             // this copy holds it
        taken_by_another, // another running copy holds it
        unavailable,      // the folder or its file system allows no lock; the run goes on without one
    };

    data_folder_lock() = default;
    data_folder_lock(data_folder_lock const&) = delete;
    data_folder_lock& operator=(data_folder_lock const&) = delete;
    ~data_folder_lock();

    state take(std::string const& data_dir);

private:
    int m_fd = -1;
};

// While it lives, SIGTERM, SIGINT and SIGHUP close the application's windows as the player would, so that the
// run ends with status 0 and the engine writes what it holds.
class signal_watch {
public:
    explicit signal_watch(GtkApplication* application);
    signal_watch(signal_watch const&) = delete;
    signal_watch& operator=(signal_watch const&) = delete;
    ~signal_watch();

private:
    std::vector<guint> m_sources;
};

// A later start asked the running copy to show itself: its window comes to the front.
void present_running_window(GtkApplication* application);

} // namespace fw::backend
