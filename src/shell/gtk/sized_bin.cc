/*
 * A container that requests exactly the size it was last told, whatever its child would like.
 * Setting a size stores it and queues a resize; GTK then asks the preferred-size hooks, which
 * answer from the stored numbers, and the allocation it settles on goes whole to the child.
 */
#include "shell/gtk/sized_bin.h"

#include <algorithm>

namespace gtk_shell {
namespace {

struct SizedBin {
  // Must stay the first member, since GObject uses one pointer for the instance and its parent.
  GtkBin parent;
  int width;
  int height;
};

struct SizedBinClass {
  GtkBinClass parent_class;
};

G_DEFINE_TYPE(SizedBin, sized_bin, GTK_TYPE_BIN)

SizedBin* as_sized(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, sized_bin_get_type(), SizedBin);
}

void sized_bin_init(SizedBin* self) {
  // Draws nothing of its own: a see-through page stays see-through.
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
  // Until a size is set, the request is one pixel by one.
  self->width = 1;
  self->height = 1;
}

void sized_bin_class_init(SizedBinClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  // Minimum equals natural, so GTK has no smaller size to fall back on.
  widget->get_preferred_width = [](GtkWidget* self, gint* minimum, gint* natural) {
    *minimum = *natural = as_sized(self)->width;
  };
  widget->get_preferred_height = [](GtkWidget* self, gint* minimum, gint* natural) {
    *minimum = *natural = as_sized(self)->height;
  };
  widget->get_preferred_width_for_height = [](GtkWidget* self, gint, gint* minimum, gint* natural) {
    *minimum = *natural = as_sized(self)->width;
  };
  widget->get_preferred_height_for_width = [](GtkWidget* self, gint, gint* minimum, gint* natural) {
    *minimum = *natural = as_sized(self)->height;
  };
  widget->size_allocate = [](GtkWidget* self, GtkAllocation* allocation) {
    gtk_widget_set_allocation(self, allocation);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(self));
    if (child && gtk_widget_get_visible(child)) gtk_widget_size_allocate(child, allocation);
  };
}

}  // namespace

GtkWidget* sized_bin_new() {
  GtkWidget* bin = GTK_WIDGET(g_object_new(sized_bin_get_type(), nullptr));
  gtk_widget_show(bin);
  return bin;
}

// Values below 1 are raised, so 0 by -5 becomes 1 by 1. The comparison comes after that, so
// repeating a size costs no new layout.
void sized_bin_set_size(GtkWidget* bin, int width, int height) {
  SizedBin* self = as_sized(bin);
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (self->width == width && self->height == height) return;
  self->width = width;
  self->height = height;
  gtk_widget_queue_resize(bin);
}

}  // namespace gtk_shell
