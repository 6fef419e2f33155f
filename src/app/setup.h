#pragma once

namespace app {

// What both shells run once their event loop is about to start, before any window thread
// exists: publishing the brain server's paths in the environment and starting it.
void setup();

// What both shells run on the way out: stopping what `setup` started.
void shutdown();

}  // namespace app
