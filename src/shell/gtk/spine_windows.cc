// The Spine's windows in GTK: the rail (`spine`) and the card (`spine-fly`), undecorated,
// always on top, on every workspace, out of the taskbar, loading the same page as `main`.

#include <cmath>

#include "shell/gtk/shell.h"
#include "shell/gtk/sized_bin.h"
#include "shell/gtk/spine_hooks.h"

#if __has_include("spine/window_port.h")
// Set only where the Spine's header is on the include path; it picks the real or the empty install
// and close_all at the end.
#define NORVA_GTK_HAS_SPINE 1
#include "spine/window_port.h"
#endif
#if __has_include("makeroom/room.h")
// Tested apart from the Spine, so either part can be built in without the other.
#define NORVA_GTK_HAS_MAKEROOM 1
#include "makeroom/room.h"
#endif

namespace gtk_shell::spine_hooks {

#ifdef NORVA_GTK_HAS_SPINE
namespace {

// Halves go away from zero on both sides of the origin: 50.5 becomes 51 and -50.5 becomes -51.
std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::llround(v)); }

// Looks the label up anew on each call, so the port keeps no pointer to a window that may be
// destroyed meanwhile. An unknown label becomes an error, which callers hand on.
norva::Result<Window*> window_of(std::string_view label) {
  Window* w = Host::get().find(label);
  if (!w) return norva::error("window not found");
  return w;
}

// GDK gives the work area in logical pixels, while the port speaks physical ones: 1920 x 1050 at
// scale 2 is reported as 3840 x 2100. Widening comes before the multiplication, so the product
// cannot overflow an int. A null monitor yields nothing.
std::optional<spine::Monitor> describe(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  return spine::Monitor{static_cast<std::int64_t>(area.x) * scale,
                        static_cast<std::int64_t>(area.y) * scale,
                        static_cast<std::int64_t>(area.width) * scale,
                        static_cast<std::int64_t>(area.height) * scale, static_cast<double>(scale)};
}

// Holds no state of its own: the windows live in Host. Sizes and positions come in as physical
// pixels and are divided by the window's scale for GTK. Apart from emit_to, the methods touch GTK
// directly and so belong on its main thread.
class GtkWindowPort final : public spine::WindowPort {
 public:
  norva::Result<void> ensure(const spine::WindowSpec& spec) override {
    Host& host = Host::get();
    // A second call leaves the existing window as it is: its handlers are not connected twice, and
    // a changed title or shadow is not applied.
    if (host.find(spec.label)) return {};
    WindowSpec gtk_spec;
    gtk_spec.label = spec.label;
    gtk_spec.title = spec.title;
    gtk_spec.width = 1;
    gtk_spec.height = 1;
    gtk_spec.resizable = false;
    gtk_spec.decorated = false;
    gtk_spec.always_on_top = true;
    gtk_spec.skip_taskbar = true;
    gtk_spec.sticky = true;
    // The window stays hidden at 1 x 1 until the Spine has sized, placed and shown it.
    gtk_spec.visible = false;
    gtk_spec.focus = false;
    gtk_spec.background = {0, 0, 0, 0};
    gtk_spec.sized_by_page = true;
    Window* w = host.create_window(gtk_spec);
    if (!w) return norva::error("failed to create window " + spec.label);
    // Window managers read the type hint when a window is mapped, so it is set while the window is
    // still hidden.
    gtk_window_set_type_hint(w->window,
                             spec.shadow ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_DOCK);
    if (spec.label == spine::kCardLabel) {
      // Losing the focus hides the card; a close request only hides it too.
      g_signal_connect(w->window, "focus-out-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         // Returning FALSE lets GTK's own focus-out handling run after this.
                         spine::on_card_focus_lost();
                         return FALSE;
                       }),
                       nullptr);
      w->on_close_request = [](Window& card) {
        gtk_widget_hide(GTK_WIDGET(card.window));
        return true;
      };
    } else {
      // The rail stays on screen here: its handler gives the card's answer without hiding
      // anything.
      w->on_close_request = [](Window&) { return true; };
    }
    return {};
  }

  bool exists(std::string_view label) const override { return Host::get().exists(label); }

  norva::Result<void> set_size(std::string_view label, std::int64_t width,
                               std::int64_t height) override {
    auto w = window_of(label);
    if (!w) return std::move(w).take_error();
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET((*w)->window));
    // Divided as double, since integer division would drop the half: 301 at scale 2 is 150.5 and
    // becomes 151, not 150.
    int logical_w = static_cast<int>(round_half_away(static_cast<double>(width) / scale));
    int logical_h = static_cast<int>(round_half_away(static_cast<double>(height) / scale));
    // A window that cannot be resized by the user follows its child's request, so the container
    // must ask for the new size before the resize; the resize alone would not change such a
    // window.
    if ((*w)->sized) sized_bin_set_size((*w)->sized, logical_w, logical_h);
    gtk_window_resize((*w)->window, logical_w, logical_h);
    return {};
  }

  norva::Result<void> set_position(std::string_view label, std::int64_t x,
                                   std::int64_t y) override {
    auto w = window_of(label);
    if (!w) return std::move(w).take_error();
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET((*w)->window));
    // Coordinates may be negative, for example on a monitor left of the origin: -1919 at scale 2
    // becomes -960.
    gtk_window_move((*w)->window, static_cast<int>(round_half_away(static_cast<double>(x) / scale)),
                    static_cast<int>(round_half_away(static_cast<double>(y) / scale)));
    return {};
  }

  norva::Result<void> show(std::string_view label) override {
    auto w = window_of(label);
    if (!w) return std::move(w).take_error();
    gtk_widget_show(GTK_WIDGET((*w)->window));
    return {};
  }
  norva::Result<void> hide(std::string_view label) override {
    auto w = window_of(label);
    if (!w) return std::move(w).take_error();
    gtk_widget_hide(GTK_WIDGET((*w)->window));
    return {};
  }
  norva::Result<void> focus(std::string_view label) override {
    auto w = window_of(label);
    if (!w) return std::move(w).take_error();
    // Presenting also shows a hidden window, so this does more than move the focus.
    gtk_window_present((*w)->window);
    return {};
  }
  norva::Result<void> unminimize(std::string_view label) override {
    auto w = window_of(label);
    if (!w) return std::move(w).take_error();
    gtk_window_deiconify((*w)->window);
    return {};
  }
  norva::Result<void> destroy(std::string_view label) override {
    auto w = window_of(label);
    if (!w) return std::move(w).take_error();
    // This emits no delete-event, so it does not ask the window first as a close by the user does.
    gtk_widget_destroy(GTK_WIDGET((*w)->window));
    return {};
  }

  std::optional<spine::Monitor> monitor_of(std::string_view label) const override {
    Window* w = Host::get().find(label);
    if (!w) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
    // A window never realised has no GdkWindow and so is on no monitor yet; the primary one stands
    // in, which lets a place be worked out before the first show.
    if (!gdk) return primary_monitor();
    return describe(gdk_display_get_monitor_at_window(display, gdk));
  }

  std::optional<spine::Monitor> primary_monitor() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A bare X server names no primary output; its first monitor is the display then.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    // With no monitor at all the pointer is still null here, and describe turns that into an empty
    // answer.
    return describe(monitor);
  }

  void emit_to(std::string_view label, std::string_view event,
               const norva::Json& payload) override {
    // The views may point at text that is gone by the time the main thread runs the closure, so it
    // owns copies. The pointer passed to emit is to the closure's own string, alive for that call.
    std::string target(label);
    std::string name(event);
    norva::Json copy = payload;
    on_main_thread([target, name, copy] { Host::get().emit(name, copy, &target); });
  }
};

}  // namespace

void install() { spine::set_window_port(std::make_shared<GtkWindowPort>()); }
void close_all() { spine::close_all(); }
#else
// Empty versions keep callers free of build conditions.
void install() {}
void close_all() {}
#endif

#ifdef NORVA_GTK_HAS_MAKEROOM
void start_make_room() { makeroom::start(); }
#else
void start_make_room() {}
#endif

}  // namespace gtk_shell::spine_hooks
