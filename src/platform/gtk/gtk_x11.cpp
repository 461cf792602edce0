// What GDK does on X failures that would end the process on the spot, losing what the session's
// end keeps (eternal variables, read marks, settings): the game ends in order instead.
//
// The connection to the display breaking (the server gone at a logout, or the client killed as
// xkill does): Xlib calls the handler from inside the call that met the break, on the window
// thread, with the display already marked broken, so every later request fails without reaching
// the server. The handler does not return: the session's end exits the process. Should the end's
// own requests meet the broken connection again, or the loss come while an end is already under
// way, the handler returns and the exit handler lets the requests fail quietly instead of exiting
// before the end is done.
//
// An error about one of our windows that another program destroyed: requests sent before the
// destruction reached us (the pointer's position, a paint) come back as BadWindow or BadDrawable,
// which GDK's handler answers with an immediate exit. The window is gone: the game ends as at the
// session's end, as its destroy event also says.
//
// Both are seen on the window thread only when it talks to the display, which a script that never
// waits or a long step does not do. So a watcher thread keeps a connection of its own (xcb: its
// errors are its own, with no process-wide handler to share with GDK) and follows our toplevels'
// structure: their destruction, or its connection breaking, raises the session's pending end,
// which the script's jumps and built-ins hear, and wakes the window thread; the next pump of host
// events then ends the game as above. The watcher never touches GTK or GDK, and is left blocked
// at exit (its state is never freed).
#include <gdk/gdkx.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_backend.h"
#include "platform/window.h"

// Module state: GDK's own error handler, which ours hands every other error to, the X windows of
// ours that another program destroyed (errors about them may come until the end), and the
// watcher's (made once, never freed: the watcher may outlive static destruction).
static XErrorHandler gdk_error_handler = nullptr;
static std::vector<unsigned long> windows_gone;
struct x11_watch {
  xcb_connection_t* connection = nullptr;
  std::mutex lock;
  std::vector<uint32_t> watched;    // our toplevels
  std::vector<uint32_t> destroyed;  // watched ones destroyed, not yet told to the window thread
  std::atomic<bool> news{false};    // destroyed is not empty, or display_gone (set under the lock)
  std::atomic<bool> display_gone{false};
};
static x11_watch& watch = *new x11_watch;

void x11_window_gone(unsigned long xid) {
  if (xid != 0 && std::find(windows_gone.begin(), windows_gone.end(), xid) == windows_gone.end())
    windows_gone.push_back(xid);
}

// The display is lost: the session ends without touching it, or, when the end is already under
// way, goes on without it.
static void display_lost_end() {
  if (gtk_backend().display_lost) return;  // the end below is under way
  gtk_backend().display_lost = true;
  // A request the end still makes may go out on the dead connection: it must fail, not end the
  // process by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  fprintf(stderr, "vaskrun: the connection to the display was lost; the game ends as at the session's end\n");
  if (!session_end_begun()) session_end_display_lost();
}

static int on_display_lost(Display*) {
  display_lost_end();
  return 0;
}

static void on_display_lost_exit(Display*, void*) {}

static int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    for (gtk_host* host : gtk_backend().hosts())
      if (host->xid != 0 && host->xid == error->resourceid) host_destroyed_outside(host);
    if (std::find(windows_gone.begin(), windows_gone.end(), error->resourceid) != windows_gone.end()) return 0;
  }
  return gdk_error_handler ? gdk_error_handler(display, error) : 0;
}

// The watcher's thread: until its connection breaks, which means the display is gone.
static void watch_run() {
  while (xcb_generic_event_t* event = xcb_wait_for_event(watch.connection)) {
    uint32_t window = 0;
    if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY)
      window = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
    else if (event->response_type == 0 && reinterpret_cast<xcb_generic_error_t*>(event)->error_code == XCB_WINDOW)
      window = reinterpret_cast<xcb_generic_error_t*>(event)->resource_id;  // gone before it was watched
    free(event);
    if (window == 0) continue;  // a move or a resize
    std::lock_guard<std::mutex> guard(watch.lock);
    auto found = std::find(watch.watched.begin(), watch.watched.end(), window);
    if (found == watch.watched.end()) continue;  // one the engine destroyed itself
    watch.watched.erase(found);
    watch.destroyed.push_back(window);
    watch.news = true;
    session_end_host_raise();
  }
  std::lock_guard<std::mutex> guard(watch.lock);
  watch.display_gone = true;
  watch.news = true;
  session_end_host_raise();
}

static void watch_start(Display* display) {
  xcb_connection_t* connection = xcb_connect(DisplayString(display), nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return;  // the game runs as before: the window thread still meets the failures itself
  }
  watch.connection = connection;
  std::thread(watch_run).detach();
}

void x11_window_watch(unsigned long xid) {
  if (!watch.connection || xid == 0) return;
  std::lock_guard<std::mutex> guard(watch.lock);
  if (std::find(watch.watched.begin(), watch.watched.end(), xid) != watch.watched.end()) return;
  watch.watched.push_back(static_cast<uint32_t>(xid));
  uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(watch.connection, static_cast<uint32_t>(xid), XCB_CW_EVENT_MASK, &mask);
  xcb_flush(watch.connection);
}

void x11_window_unwatch(unsigned long xid) {
  std::lock_guard<std::mutex> guard(watch.lock);
  std::erase(watch.watched, static_cast<uint32_t>(xid));
}

void x11_watch_news() {
  if (!watch.news.load(std::memory_order_relaxed)) return;  // every pump: a plain load
  if (watch.display_gone) display_lost_end();
  std::vector<uint32_t> destroyed;
  {
    std::lock_guard<std::mutex> guard(watch.lock);
    destroyed.swap(watch.destroyed);
    watch.news = watch.display_gone.load();
  }
  for (uint32_t window : destroyed)
    for (gtk_host* host : gtk_backend().hosts())
      if (host->xid == window) host_destroyed_outside(host);
}

void x11_failures_watch() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;  // other displays keep their own handling
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  XSetIOErrorHandler(on_display_lost);
  XSetIOErrorExitHandler(xdisplay, on_display_lost_exit, nullptr);
  gdk_error_handler = XSetErrorHandler(on_x_error);
  watch_start(xdisplay);
}

unsigned long x11_window_id(GdkWindow* window) {
  return window && GDK_IS_X11_WINDOW(window) ? GDK_WINDOW_XID(window) : 0;
}
