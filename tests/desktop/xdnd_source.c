/* A minimal XDND drag source for the desktop tests: drags a text/uri-list onto the X window
 * under a point of the screen, as a file manager would, and exits 0 once the target has
 * finished the drop (1 on refusal, 2 on a timeout).
 *   xdnd_source <x> <y> <uri-list>
 * Build: cc -o xdnd_source xdnd_source.c -lX11 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static Display* d;
static Window source;
static Atom a_aware, a_enter, a_position, a_status, a_leave, a_drop, a_finished, a_selection,
    a_copy, a_uri_list, a_stamp;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/* The deepest window under the point that speaks XDND, starting from the root. */
static Window target_at(int x, int y) {
  Window root = DefaultRootWindow(d), at = root, child = None, found = None;
  int tx, ty;
  while (XTranslateCoordinates(d, root, at, x, y, &tx, &ty, &child) && child != None) {
    at = child;
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char* data = NULL;
    if (XGetWindowProperty(d, at, a_aware, 0, 1, False, AnyPropertyType, &type, &format, &n,
                           &left, &data) == Success &&
        type != None) {
      found = at;
    }
    if (data) XFree(data);
  }
  return found;
}

static void send_message(Window to, Atom type, long l1, long l2, long l3, long l4) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)source;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, to, False, NoEventMask, &e);
  XFlush(d);
}

/* A server timestamp: the time of a property change on our own window. */
static Time server_time(void) {
  XChangeProperty(d, source, a_stamp, XA_STRING, 8, PropModeReplace, (unsigned char*)"", 0);
  XEvent e;
  XWindowEvent(d, source, PropertyChangeMask, &e);
  return e.xproperty.time;
}

/* Handles what arrives until `until` or until the wanted message comes; answers selection
 * requests for the uri list on the way. */
static int wait_for(Atom wanted, const char* uris, double until, XEvent* out) {
  while (now() < until) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionRequest) {
        XSelectionRequestEvent* r = &e.xselectionrequest;
        XEvent reply;
        memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r->requestor;
        reply.xselection.selection = r->selection;
        reply.xselection.target = r->target;
        reply.xselection.time = r->time;
        reply.xselection.property = None;
        if (r->target == a_uri_list) {
          XChangeProperty(d, r->requestor, r->property, a_uri_list, 8, PropModeReplace,
                          (const unsigned char*)uris, (int)strlen(uris));
          reply.xselection.property = r->property;
        }
        XSendEvent(d, r->requestor, False, NoEventMask, &reply);
        XFlush(d);
      } else if (e.type == ClientMessage && e.xclient.message_type == wanted) {
        *out = e;
        return 1;
      }
    }
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(d), &fds);
    struct timeval tv = {0, 20000};
    select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &tv);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: xdnd_source <x> <y> <uri-list>\n");
    return 3;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]);
  const char* uris = argv[3];
  d = XOpenDisplay(NULL);
  if (!d) return 3;
  a_aware = XInternAtom(d, "XdndAware", False);
  a_enter = XInternAtom(d, "XdndEnter", False);
  a_position = XInternAtom(d, "XdndPosition", False);
  a_status = XInternAtom(d, "XdndStatus", False);
  a_leave = XInternAtom(d, "XdndLeave", False);
  a_drop = XInternAtom(d, "XdndDrop", False);
  a_finished = XInternAtom(d, "XdndFinished", False);
  a_selection = XInternAtom(d, "XdndSelection", False);
  a_copy = XInternAtom(d, "XdndActionCopy", False);
  a_uri_list = XInternAtom(d, "text/uri-list", False);
  a_stamp = XInternAtom(d, "_XDND_SOURCE_STAMP", False);
  source = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, source, PropertyChangeMask);
  Time t = server_time();
  XSetSelectionOwner(d, a_selection, source, t);

  Window target = target_at(x, y);
  if (target == None) {
    fprintf(stderr, "no XDND window at %d,%d\n", x, y);
    return 1;
  }
  XEvent e;
  send_message(target, a_enter, 5L << 24, (long)a_uri_list, None, None);
  /* A few moves, as a hand would make; each waits for the target's status. */
  int accepted = 0;
  for (int step = 0; step < 3; ++step) {
    send_message(target, a_position, 0, ((long)(x + step) << 16) | (y + step), (long)t,
                 (long)a_copy);
    if (!wait_for(a_status, uris, now() + 5, &e)) {
      fprintf(stderr, "no status from the target\n");
      return 2;
    }
    accepted = e.xclient.data.l[1] & 1;
  }
  if (!accepted) {
    send_message(target, a_leave, 0, 0, 0, 0);
    fprintf(stderr, "the target refused the drop\n");
    return 1;
  }
  send_message(target, a_drop, 0, (long)t, 0, 0);
  if (!wait_for(a_finished, uris, now() + 10, &e)) {
    fprintf(stderr, "the drop never finished\n");
    return 2;
  }
  XCloseDisplay(d);
  return 0;
}
