#pragma once

#include <fw/app.hpp>

namespace kestrova {

// The setup hook: registers the open_external listener, then builds the main window on the start page.
fw::result<> setup_main_window(fw::app& app);

} // namespace kestrova
