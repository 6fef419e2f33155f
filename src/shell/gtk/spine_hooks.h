#pragma once

// The shell's side of the Spine: its GTK windows and the events that the Spine reacts to. The
// Spine core may be absent from a build; then there is nothing to close and no thread to start.

namespace gtk_shell::spine_hooks {

// Installs the GTK implementation of the Spine's window port.
void install();

// Destroys the card, then the rail (when the main window goes and when the application exits).
void close_all();

// Starts the `spine-room` thread that moves other windows out of the Spine's zone.
void start_make_room();

}  // namespace gtk_shell::spine_hooks
