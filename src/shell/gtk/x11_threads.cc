// Kept apart: Xlib's header defines macros (None, Bool, Status) that clash with other code.
#include <X11/Xlib.h>

namespace gtk_shell {

// Besides GTK, the make-room thread talks to the X server on a connection of its own; Xlib
// is only safe for that when told before its first call.
void prepare_x11_threads() { XInitThreads(); }

}  // namespace gtk_shell
