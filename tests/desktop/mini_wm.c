/* A tiny reparenting window manager for the make-room tests: it frames each client with fixed
 * decorations, publishes the EWMH client lists and frame extents, and honours
 * _NET_MOVERESIZE_WINDOW with north-west gravity. Every such request it carries out bumps the
 * root property _MINI_WM_MOVERESIZE, so a test can tell the request from a plain configure.
 * Build: cc -o mini_wm mini_wm.c -lX11 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

/* Decoration widths in pixels around a client: one of 100 by 50 gets a frame of 108 by 74. */
enum { LEFT = 4, RIGHT = 4, TOP = 20, BOTTOM = 4, MAX_CLIENTS = 64 };

static Display* d;
static Window root;
/* Parallel to frames: frames[i] holds clients[i], and the first count entries of both are in use
   without gaps. Window is an unsigned long, which is what Xlib expects for format 32 data, so the
   array can be published as it is. */
static Window clients[MAX_CLIENTS];
static Window frames[MAX_CLIENTS];
static int count;
static long moveresizes;
static Atom a_client_list, a_stacking, a_supported, a_check, a_moveresize, a_extents, a_counter;

/* Xlib's default handler ends the process on a protocol error. A client may destroy its window
   while requests about it are under way, so such errors are dropped to keep the manager running. */
static int ignore_errors(Display* dpy, XErrorEvent* e) {
  (void)dpy;
  (void)e;
  return 0;
}

static int find(Window w) {
  for (int i = 0; i < count; ++i)
    if (clients[i] == w) return i;
  return -1;
}

/* Both lists get the same array, in the order the clients were managed. The counter is rewritten
   here too, even when a client merely comes or goes, so a watcher should compare its value and not
   count property changes. */
static void publish(void) {
  XChangeProperty(d, root, a_client_list, XA_WINDOW, 32, PropModeReplace, (unsigned char*)clients, count);
  XChangeProperty(d, root, a_stacking, XA_WINDOW, 32, PropModeReplace, (unsigned char*)clients, count);
  XChangeProperty(d, root, a_counter, XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&moveresizes, 1);
}

/* Places the frame's outer corner at x, y around a client of width w and height h. */
static void place(int i, int x, int y, unsigned w, unsigned h) {
  XMoveResizeWindow(d, frames[i], x, y, w + LEFT + RIGHT, h + TOP + BOTTOM);
  XMoveResizeWindow(d, clients[i], LEFT, TOP, w, h);
  /* Moving the frame leaves the client's position inside it unchanged, so the client is told its
     place on the root window by a synthetic event. With x = 100 and y = 50 it hears 104 and 70. */
  XConfigureEvent ce = {0};
  ce.type = ConfigureNotify;
  ce.event = clients[i];
  ce.window = clients[i];
  ce.x = x + LEFT;
  ce.y = y + TOP;
  ce.width = (int)w;
  ce.height = (int)h;
  XSendEvent(d, clients[i], False, StructureNotifyMask, (XEvent*)&ce);
}

static void manage(Window w) {
  if (count == MAX_CLIENTS || find(w) >= 0) return;
  XWindowAttributes at;
  if (!XGetWindowAttributes(d, w, &at)) return;
  /* The client's requested position becomes the frame's outer corner, so its contents end up 4 to
     the right and 20 down from there. */
  Window frame = XCreateSimpleWindow(d, root, at.x, at.y, at.width + LEFT + RIGHT, at.height + TOP + BOTTOM, 0,
                                     0, 0x808080);
  /* Once reparented, the client is no longer a child of the root, so its configure requests and
     its unmap and destroy events must be selected on the frame. */
  XSelectInput(d, frame, SubstructureRedirectMask | SubstructureNotifyMask);
  /* If this process ends, the server puts the client back under the root instead of destroying it
     with the frame. */
  XAddToSaveSet(d, w);
  /* The frame size is worked out from the client's width and height alone, which holds only with
     no border. */
  XSetWindowBorderWidth(d, w, 0);
  XReparentWindow(d, w, frame, LEFT, TOP);
  /* EWMH orders these left, right, top, bottom, and format 32 data is passed as longs. They are
     set before publish() lists the window, so whoever finds it in the list can already read its
     extents. */
  long extents[4] = {LEFT, RIGHT, TOP, BOTTOM};
  XChangeProperty(d, w, a_extents, XA_CARDINAL, 32, PropModeReplace, (unsigned char*)extents, 4);
  clients[count] = w;
  frames[count] = frame;
  ++count;
  XMapWindow(d, frame);
  XMapWindow(d, w);
  publish();
}

/* Closes the gap so that both arrays stay aligned and in order. An unknown window is ignored,
   which matters because destroying a mapped client brings an unmap first and then a destroy for
   the same window. */
static void forget(Window w) {
  int i = find(w);
  if (i < 0) return;
  XDestroyWindow(d, frames[i]);
  for (int j = i; j + 1 < count; ++j) {
    clients[j] = clients[j + 1];
    frames[j] = frames[j + 1];
  }
  --count;
  publish();
}

int main(void) {
  d = XOpenDisplay(NULL);
  if (!d) return 1;
  root = DefaultRootWindow(d);
  XSetErrorHandler(ignore_errors);
  a_client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  a_stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  a_supported = XInternAtom(d, "_NET_SUPPORTED", False);
  a_check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  a_moveresize = XInternAtom(d, "_NET_MOVERESIZE_WINDOW", False);
  a_extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  a_counter = XInternAtom(d, "_MINI_WM_MOVERESIZE", False);

  /* With redirection on the root, other programs' map and configure requests for its children
     arrive here as events instead of taking effect. The sync makes sure the server has processed
     this before "ready" is printed. */
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  /* EWMH has this window named both on the root and on itself, so that a client can confirm a
     window manager is present. */
  Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  XChangeProperty(d, root, a_check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
  XChangeProperty(d, check, a_check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
  Atom supported[] = {a_client_list, a_stacking, a_moveresize, a_extents};
  XChangeProperty(d, root, a_supported, XA_ATOM, 32, PropModeReplace, (unsigned char*)supported, 4);
  publish();
  printf("ready\n");
  /* Output to a pipe is buffered and the loop below never ends, so without this a waiting test
     might never see the line. */
  fflush(stdout);

  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapRequest) {
      manage(e.xmaprequest.window);
    } else if (e.type == ConfigureRequest) {
      XConfigureRequestEvent* r = &e.xconfigurerequest;
      int i = find(r->window);
      if (i < 0) {
        /* A window not yet managed gets what it asked for, with the mask passed on unchanged; the
           redirected request would otherwise have no effect. */
        XWindowChanges ch = {r->x, r->y, r->width, r->height, r->border_width, r->above, r->detail};
        XConfigureWindow(d, r->window, (unsigned)r->value_mask, &ch);
      } else {
        XWindowAttributes fa, ca;
        XGetWindowAttributes(d, frames[i], &fa);
        XGetWindowAttributes(d, clients[i], &ca);
        /* Fields missing from the mask keep their present values: position from the frame, which
           is measured on the root, and size from the client. */
        place(i, (r->value_mask & CWX) ? r->x : fa.x, (r->value_mask & CWY) ? r->y : fa.y,
              (r->value_mask & CWWidth) ? (unsigned)r->width : (unsigned)ca.width,
              (r->value_mask & CWHeight) ? (unsigned)r->height : (unsigned)ca.height);
      }
    } else if (e.type == ClientMessage && e.xclient.message_type == a_moveresize) {
      int i = find(e.xclient.window);
      /* The low byte is the gravity and bits 8 to 11 say which of x, y, width and height are
         given. For example, 0x301 is north-west gravity with x and y, so the size stays as it is. */
      long flags = e.xclient.data.l[0];
      if (i >= 0 && (flags & 0xff) == NorthWestGravity) {
        XWindowAttributes fa, ca;
        XGetWindowAttributes(d, frames[i], &fa);
        XGetWindowAttributes(d, clients[i], &ca);
        place(i, (flags & (1 << 8)) ? (int)e.xclient.data.l[1] : fa.x,
              (flags & (1 << 9)) ? (int)e.xclient.data.l[2] : fa.y,
              (flags & (1 << 10)) ? (unsigned)e.xclient.data.l[3] : (unsigned)ca.width,
              (flags & (1 << 11)) ? (unsigned)e.xclient.data.l[4] : (unsigned)ca.height);
        /* Counted after the move is issued on the same connection, so whoever reads the new value
           finds the geometry requests already processed. */
        ++moveresizes;
        publish();
      }
    } else if (e.type == UnmapNotify && e.xunmap.event == root) {
      /* the client's own unmap reaches us through its frame */
    } else if (e.type == DestroyNotify) {
      forget(e.xdestroywindow.window);
    } else if (e.type == UnmapNotify) {
      if (find(e.xunmap.window) >= 0 && e.xunmap.event != root) forget(e.xunmap.window);
    }
  }
}
