#pragma once

#include <fw/description.hpp>

namespace kestrova {

// Produces the application description from the compiled-in settings and content.
fw::result<fw::app_description> make_description();

} // namespace kestrova
