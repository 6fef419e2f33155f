#pragma once

#include <memory>

#include "makeroom/room.h"

namespace makeroom::x11 {

// Whether an X11 display can be reached ($DISPLAY set and the server answering).
bool display_available();

// Other applications' windows through EWMH on the default display; null without one.
std::unique_ptr<Desktop> open_desktop();

}  // namespace makeroom::x11
