#pragma once

// A container for a web view whose window takes its size from what the page reports (the Spine's
// rail and card). It asks for exactly the size last set, and gives all of it to its child.
//
// Why not the view alone: a web view asks GTK for its page's content size, and a page's content is
// never smaller than the view it is shown in. A window that cannot be resized takes the size its
// child asks for, so around a bare view it could grow with its page but never shrink again.

#include <gtk/gtk.h>

namespace gtk_shell {

// A new, visible container asking for 1 x 1 until its size is set.
GtkWidget* sized_bin_new();

// The size in logical pixels that the container asks for from now on; its window follows.
void sized_bin_set_size(GtkWidget* bin, int width, int height);

}  // namespace gtk_shell
