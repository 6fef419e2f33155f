#pragma once

namespace gtk_shell {

// The desktop application: single instance over D-Bus, the main window, the page bridge, the
// menu. Returns the process's exit status once the event loop has ended.
int run(int argc, char** argv);

}  // namespace gtk_shell
