// Files dragged onto a window from another application: GTK's drag-and-drop with
// text/uri-list, delivered to the window's page as norva://drag-enter, drag-over, drag-drop and
// drag-leave, with local paths and the pointer's position in device pixels. Drags of anything
// else, and drags that start inside the application, stay with the webview.

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/platform.h"

namespace gtk_shell {

namespace {

using norva::Json;

struct DropState {
  std::string label;
  bool active = false;     // a drag of files is over the view
  bool announced = false;  // drag-enter went out
  bool dropping = false;
  int x = 0, y = 0;
  guint pending_leave = 0;
};

GtkTargetList* uri_targets() {
  static GtkTargetList* list = [] {
    GtkTargetList* l = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(l, 0);
    return l;
  }();
  return list;
}

void send(DropState& s, const char* event, Json payload) {
  Host::get().emit(event, payload, &s.label);
}

Json position(const DropState& s) { return Json{{"x", s.x}, {"y", s.y}}; }

void reset(DropState& s) {
  if (s.pending_leave) g_source_remove(s.pending_leave);
  s.pending_leave = 0;
  s.active = s.announced = s.dropping = false;
}

// Only file: addresses name local files; the rest of the list is left out.
Json paths_of(GtkSelectionData* data) {
  Json paths = Json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    if (g_ascii_strncasecmp(*u, "file:", 5) != 0) continue;
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void place(DropState& s, GtkWidget* view, gint x, gint y) {
  int scale = gtk_widget_get_scale_factor(view);
  s.x = x * scale;
  s.y = y * scale;
}

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (gtk_drag_get_source_widget(context)) return FALSE;
  if (gtk_drag_dest_find_target(view, context, uri_targets()) == GDK_NONE) return FALSE;
  if (s.pending_leave) {
    g_source_remove(s.pending_leave);
    s.pending_leave = 0;
  }
  place(s, view, x, y);
  if (!s.active) {
    s.active = true;
    // The paths come with the data; drag-enter goes out when it arrives.
    gtk_drag_get_data(view, context, gdk_atom_intern_static_string("text/uri-list"), time);
  } else if (s.announced) {
    send(s, "norva://drag-over", Json{{"position", position(s)}});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
             guint time, gpointer user) {
  auto& s = *static_cast<DropState*>(user);
  if (!s.active) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  Json paths = paths_of(data);
  if (s.dropping) {
    send(s, "norva://drag-drop", Json{{"paths", paths}, {"position", position(s)}});
    gtk_drag_finish(context, TRUE, FALSE, time);
    reset(s);
  } else if (!s.announced) {
    s.announced = true;
    send(s, "norva://drag-enter", Json{{"paths", paths}, {"position", position(s)}});
  }
}

void on_leave(GtkWidget* view, GdkDragContext*, guint, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!s.active) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // GTK leaves the view just before a drop too; a leave that no drop follows at once is real.
  if (s.pending_leave) return;
  s.pending_leave = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto& s = *static_cast<DropState*>(data);
        s.pending_leave = 0;
        if (s.active && !s.dropping) {
          if (s.announced) send(s, "norva://drag-leave", nullptr);
          reset(s);
        }
        return G_SOURCE_REMOVE;
      },
      data);
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!s.active) return FALSE;
  if (s.pending_leave) {
    g_source_remove(s.pending_leave);
    s.pending_leave = 0;
  }
  place(s, view, x, y);
  s.dropping = true;
  gtk_drag_get_data(view, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

}  // namespace

void enable_file_drops(Window& window) {
  auto* s = new DropState;
  s->label = window.label;
  GtkWidget* view = GTK_WIDGET(window.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), s);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), s);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), s);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), s);
  g_object_set_data_full(G_OBJECT(view), "norva-drop-state", s, [](gpointer data) {
    auto* s = static_cast<DropState*>(data);
    if (s->pending_leave) g_source_remove(s->pending_leave);
    delete s;
  });
}

}  // namespace gtk_shell
