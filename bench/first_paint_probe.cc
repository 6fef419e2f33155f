// Starts the desktop application and watches its main window from the X server's side: how long
// from exec until the window is mapped, and until a band of its page holds more than a few
// colours (the first screen's text) rather than only its background.
//
//   first_paint_probe <norva> [x y width height]       (band default 0 80 1240 320)
//
// Prints "pid N", then "mapped MS" and "painted MS" as they happen ("never" after 20 s), and
// then waits for the application to end: the caller measures it and ends it. One process that polls
// with XGetImage every few milliseconds: a grab through an image tool costs about 0.1 s of CPU
// and a round of the X server each, and slowed the very start it measured.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImageHandle = std::unique_ptr<XImage, ImageDestroyer>;

struct Band {
  int x = 0, y = 80;
  unsigned width = 1240, height = 320;
};

constexpr auto kGiveUp = std::chrono::seconds(20);
constexpr auto kPollEvery = std::chrono::milliseconds(5);
constexpr std::size_t kBackgroundColours = 8;

long elapsed_ms(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

pid_t start_application(const char* path) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Errors from windows that vanish between the listing and the question are expected.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

std::optional<pid_t> window_pid(Display* display, Window window, Atom wm_pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<pid_t> pid;
  if (type == XA_CARDINAL && format == 32 && count == 1)
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

bool is_viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

std::optional<Window> mapped_window_of(Display* display, pid_t pid, Atom wm_pid) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (window_pid(display, children[i], wm_pid) == pid && is_viewable(display, children[i]))
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

bool band_holds_more_than_background(Display* display, Window window, const Band& band) {
  ImageHandle image(
      XGetImage(display, window, band.x, band.y, band.width, band.height, AllPlanes, ZPixmap));
  if (!image) return false;
  // At most a handful of colours are ever kept: a short list beats a hash set over 400,000 pixels.
  std::vector<unsigned long> colours;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      if (std::find(colours.begin(), colours.end(), pixel) != colours.end()) continue;
      colours.push_back(pixel);
      if (colours.size() > kBackgroundColours) return true;
    }
  }
  return false;
}

template <typename Check>
std::optional<long> first_time(Clock::time_point start, Check&& check) {
  while (Clock::now() - start < kGiveUp) {
    if (check()) return elapsed_ms(start);
    std::this_thread::sleep_for(kPollEvery);
  }
  return std::nullopt;
}

void report(const char* what, std::optional<long> ms) {
  if (ms)
    std::printf("%s %ld\n", what, *ms);
  else
    std::printf("%s never\n", what);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: %s <norva> [x y width height]\n", argv[0]);
    return 2;
  }
  Band band;
  if (argc == 6) {
    band = {std::atoi(argv[2]), std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4])),
            static_cast<unsigned>(std::atoi(argv[5]))};
  }
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);
  Atom wm_pid = XInternAtom(display.get(), "_NET_WM_PID", False);

  const Clock::time_point start = Clock::now();
  const pid_t pid = start_application(argv[1]);
  if (pid < 0) return 1;
  std::printf("pid %d\n", static_cast<int>(pid));
  std::fflush(stdout);

  Window window = 0;
  auto mapped = first_time(start, [&] {
    auto found = mapped_window_of(display.get(), pid, wm_pid);
    if (found) window = *found;
    return found.has_value();
  });
  report("mapped", mapped);
  std::optional<long> painted;
  if (mapped) {
    painted = first_time(
        start, [&] { return band_holds_more_than_background(display.get(), window, band); });
  }
  report("painted", painted);
  int status = 0;
  waitpid(pid, &status, 0);
  return painted ? 0 : 1;
}
