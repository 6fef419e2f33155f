#pragma once

namespace headless {

// Gives the Spine commands the headless driver's in-memory windows.
void install_spine_fake_windows();

}  // namespace headless
