/*
 * Lists, inspects and moves other applications' windows over an X connection of its own, using the
 * EWMH properties on the root window and on the windows themselves. An X11Desktop owns its
 * connection from open_desktop until its destructor. A round takes the filtered list from
 * windows(), looks at a window again with frame_of and is_fullscreen, and then calls move_resize.
 * A window can vanish between two of these calls, so the error handler drops errors on registered
 * connections and the queries report a failure as an absent or false answer.
 */
#include "makeroom/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace makeroom::x11 {

namespace {

// Xlib's error handler is process-wide and, by default, ends the process. Errors on the
// connections opened here are expected (a window closes between listing and moving it) and are
// dropped; errors on any other connection (the toolkit's) go to the handler that was there.
std::mutex g_ours_mutex;
// Holds the connections opened here until they are closed. The mutex is needed because connections
// are opened and closed on different threads, and the handler runs on the thread that meets the
// error.
std::vector<Display*> g_ours;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  {
    // The inner block releases the lock before the previous handler is called, as that one may do
    // anything, including ending the process.
    std::lock_guard lock(g_ours_mutex);
    if (std::find(g_ours.begin(), g_ours.end(), display) != g_ours.end()) return 0;
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

// The handler is installed before the connection is opened, and the connection is registered
// before the caller gets it, so the errors of the caller's requests are already recognised as
// ours.
Display* open_display() {
  static std::once_flag installed;
  std::call_once(installed, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
  Display* display = XOpenDisplay(nullptr);
  if (display != nullptr) {
    std::lock_guard lock(g_ours_mutex);
    g_ours.push_back(display);
  }
  return display;
}

void close_display(Display* display) {
  // Closing still exchanges data with the server and can bring in late errors, so the connection
  // stays registered until this has returned.
  XCloseDisplay(display);
  std::lock_guard lock(g_ours_mutex);
  std::erase(g_ours, display);
}

// The items of a 32-bit property (Xlib hands them back as longs).
std::optional<std::vector<unsigned long>> property_longs(Display* d, Window w, Atom name,
                                                         Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length of 4096 counts 32-bit units, so a longer property is cut to its first 4096 items.
  if (XGetWindowProperty(d, w, name, 0, 4096, False, type, &actual_type, &actual_format, &count,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> out;
  // A property that does not exist is also reported as Success, but with format 0, and gives
  // nullopt here. One that exists without items gives an empty vector, a difference that
  // client_windows relies on.
  if (data != nullptr && actual_format == 32 && (type == AnyPropertyType || actual_type == type)) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.emplace(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    // Each lookup is a round trip to the server, so it is done once per connection. False makes
    // the server create a name that it does not know yet.
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    client_list_ = atom("_NET_CLIENT_LIST");
    client_list_stacking_ = atom("_NET_CLIENT_LIST_STACKING");
    supported_ = atom("_NET_SUPPORTED");
    moveresize_ = atom("_NET_MOVERESIZE_WINDOW");
    wm_state_ = atom("_NET_WM_STATE");
    state_hidden_ = atom("_NET_WM_STATE_HIDDEN");
    state_above_ = atom("_NET_WM_STATE_ABOVE");
    state_below_ = atom("_NET_WM_STATE_BELOW");
    state_fullscreen_ = atom("_NET_WM_STATE_FULLSCREEN");
    window_type_ = atom("_NET_WM_WINDOW_TYPE");
    type_normal_ = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    type_dialog_ = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    opacity_ = atom("_NET_WM_WINDOW_OPACITY");
    wm_desktop_ = atom("_NET_WM_DESKTOP");
    current_desktop_ = atom("_NET_CURRENT_DESKTOP");
    frame_extents_ = atom("_NET_FRAME_EXTENTS");
  }
  ~X11Desktop() override { close_display(d_); }

  bool left_button_down() override {
    Window root_return = None;
    Window child_return = None;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    // A false result means that the pointer is on another screen; the button then counts as up.
    if (!XQueryPointer(d_, root_, &root_return, &child_return, &root_x, &root_y, &win_x, &win_y,
                       &mask)) {
      return false;
    }
    return (mask & Button1Mask) != 0;
  }

  std::vector<OnScreenWindow> windows() override {
    std::vector<OnScreenWindow> out;
    // Read once for the whole list; when it is absent, ordinary_on_screen leaves out the workspace
    // check.
    const auto current_desktop = single_long(root_, current_desktop_, XA_CARDINAL);
    for (Window w : client_windows()) {
      if (!ordinary_on_screen(w, current_desktop)) continue;
      auto frame = frame_of(static_cast<std::int64_t>(w));
      if (!frame) continue;
      out.push_back(OnScreenWindow{static_cast<std::int64_t>(w), *frame});
    }
    return out;
  }

  std::optional<Frame> frame_of(std::int64_t number) override {
    const auto w = static_cast<Window>(number);
    Window root_return = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d_, w, &root_return, &x, &y, &width, &height, &border, &depth))
      return std::nullopt;
    // XGetGeometry gives a position relative to the parent, which is often the window manager's
    // decoration, so the position on the root has to be asked for separately.
    Window child = None;
    int root_x = 0, root_y = 0;
    if (!XTranslateCoordinates(d_, w, root_, 0, 0, &root_x, &root_y, &child)) return std::nullopt;
    const Extents e = extents(w);
    const double b = border;
    // The translated point lies inside the border and the decorations, so both are taken off. A
    // client of 800 by 600 at 105, 130 without a border, with extents of 5 left, 5 right, 30 top
    // and 5 bottom, has the frame 100, 100, 810 by 635.
    return Frame{root_x - b - e.left, root_y - b - e.top, width + 2 * b + e.left + e.right,
                 height + 2 * b + e.top + e.bottom};
  }

  bool is_fullscreen(std::int64_t number) override {
    return has_state(static_cast<Window>(number), state_fullscreen_);
  }

  void move_resize(std::int64_t number, const Frame& frame) override {
    const auto w = static_cast<Window>(number);
    Window root_return = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d_, w, &root_return, &x, &y, &width, &height, &border, &depth)) return;
    const Extents e = extents(w);
    // The frame includes the decorations and the border; the window's own size does not.
    const long client_w =
        std::max(1L, static_cast<long>(frame.width) - 2L * border - e.left - e.right);
    // This reverses frame_of: a frame 635 high with 30 above, 5 below and no border gives a client
    // height of 600. The floor of 1 is there because X rejects a size of zero.
    const long client_h =
        std::max(1L, static_cast<long>(frame.height) - 2L * border - e.top - e.bottom);
    const long fx = static_cast<long>(frame.x);
    const long fy = static_cast<long>(frame.y);

    // The list of supported features is read again for each move, so a change of window manager is
    // noticed.
    if (wm_supports(moveresize_)) {
      // North-west gravity: x and y place the outer corner of the frame.
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = w;
      event.xclient.message_type = moveresize_;
      event.xclient.format = 32;
      constexpr long kNorthWest = 1;
      // These bits tell the window manager that x, y, width and height are all present in the
      // message; without its bit a value is ignored.
      constexpr long kAllFour = (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11);
      constexpr long kFromPager = 2L << 12;
      event.xclient.data.l[0] = kNorthWest | kAllFour | kFromPager;
      event.xclient.data.l[1] = fx;
      event.xclient.data.l[2] = fy;
      event.xclient.data.l[3] = client_w;
      event.xclient.data.l[4] = client_h;
      // The message goes to the root with the substructure masks because the window manager, not
      // the target window, has to act on it.
      XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
      // Without a window manager this moves the window itself; with one that lacks the EWMH
      // request, it becomes a configure request that the manager places by the same gravity.
      XMoveResizeWindow(d_, w, static_cast<int>(fx), static_cast<int>(fy),
                        static_cast<unsigned>(client_w), static_cast<unsigned>(client_h));
    }
    // Waits until the server has handled the request, so an error about a window that has just
    // closed arrives here and not during a later call. It does not wait for the window manager to
    // carry out the move.
    XSync(d_, False);
  }

 private:
  struct Extents {
    long left = 0, right = 0, top = 0, bottom = 0;
  };

  std::optional<unsigned long> single_long(Window w, Atom name, Atom type) {
    auto items = property_longs(d_, w, name, type);
    if (!items || items->empty()) return std::nullopt;
    return items->front();
  }

  // All sides are zero when the property is missing or too short; the frame is then the window
  // with its border alone.
  Extents extents(Window w) {
    auto items = property_longs(d_, w, frame_extents_, XA_CARDINAL);
    if (!items || items->size() < 4) return {};
    return Extents{static_cast<long>((*items)[0]), static_cast<long>((*items)[1]),
                   static_cast<long>((*items)[2]), static_cast<long>((*items)[3])};
  }

  bool has_state(Window w, Atom state) {
    auto states = property_longs(d_, w, wm_state_, XA_ATOM);
    return states && std::find(states->begin(), states->end(), state) != states->end();
  }

  bool wm_supports(Atom feature) {
    auto items = property_longs(d_, root_, supported_, XA_ATOM);
    return items && std::find(items->begin(), items->end(), feature) != items->end();
  }

  // The managed windows front to back; without a window manager, the top-level windows.
  std::vector<Window> client_windows() {
    // Only an absent property leads on to the next source; an empty list is taken as it is and
    // means no windows.
    if (auto stacking = property_longs(d_, root_, client_list_stacking_, XA_WINDOW)) {
      return std::vector<Window>(stacking->rbegin(), stacking->rend());  // listed bottom to top
    }
    if (auto list = property_longs(d_, root_, client_list_, XA_WINDOW)) {
      return std::vector<Window>(list->begin(), list->end());
    }
    std::vector<Window> out;
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d_, root_, &root_return, &parent, &children, &count) && children != nullptr) {
      for (unsigned int i = count; i > 0; --i) {  // children come bottom to top
        XWindowAttributes attributes;
        // The root's children include menus and tooltips, which bypass the window manager by
        // setting override_redirect; they are left out.
        if (XGetWindowAttributes(d_, children[i - 1], &attributes) &&
            !attributes.override_redirect) {
          out.push_back(children[i - 1]);
        }
      }
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  // The window must at least be reachable and viewable. After that a missing property does not
  // exclude it: the checks reject only on a value that was read, so windows that set few hints
  // still count.
  bool ordinary_on_screen(Window w, std::optional<unsigned long> current_desktop) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d_, w, &attributes)) return false;
    if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) return false;
    if (auto states = property_longs(d_, w, wm_state_, XA_ATOM)) {
      for (unsigned long s : *states) {
        if (s == state_hidden_ || s == state_above_ || s == state_below_) return false;
      }
    }
    // A window may name several types in order of preference; only the first one decides.
    if (auto types = property_longs(d_, w, window_type_, XA_ATOM); types && !types->empty()) {
      if (types->front() != type_normal_ && types->front() != type_dialog_) return false;
    }
    if (auto opacity = single_long(w, opacity_, XA_CARDINAL); opacity && *opacity == 0)
      return false;
    if (auto desktop = single_long(w, wm_desktop_, XA_CARDINAL); desktop && current_desktop) {
      constexpr unsigned long kEveryDesktop = 0xFFFFFFFFUL;
      if (*desktop != kEveryDesktop && *desktop != *current_desktop) return false;
    }
    return true;
  }

  Display* d_;
  Window root_;
  Atom client_list_, client_list_stacking_, supported_, moveresize_, wm_state_, state_hidden_,
      state_above_, state_below_, state_fullscreen_, window_type_, type_normal_, type_dialog_,
      opacity_, wm_desktop_, current_desktop_, frame_extents_;
};

}  // namespace

// Makes a real connection at each call and closes it again, so the answer describes the present
// moment.
bool display_available() {
  Display* display = open_display();
  if (display == nullptr) return false;
  close_display(display);
  return true;
}

std::unique_ptr<Desktop> open_desktop() {
  Display* display = open_display();
  if (display == nullptr) return nullptr;
  return std::make_unique<X11Desktop>(display);
}

}  // namespace makeroom::x11
