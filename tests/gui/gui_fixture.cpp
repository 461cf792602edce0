/*
 * Runs the desktop backend's tests against a private Xvfb server that `SetUpTestSuite` starts once
 * per test program and points `DISPLAY` at, before GTK opens. Each test's `SetUp` installs the GTK
 * backend and resets focus and pointer, and `TearDown` closes the windows and uninstalls it.
 * Waiting is done by `pump_until`, which alternates one GTK main-loop iteration with draining the
 * engine's message queue, so the windows keep working while xdotool or a timer acts on them. The
 * `vaskrun_game_test` fixture writes a small game into a temporary folder, spawns `vaskrun` on the
 * same display with its output in a file, and finds its windows through xdotool searches by the
 * test's name.
 */
#include "gui_fixture.h"

#include <gdk/gdkx.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive_writer.h"
#include "vko_assembler.h"

#include "platform/gtk/gtk_platform.h"
#include "shell/window_core.h"

// GTK keeps its type system, fonts and themes for the whole process; those are no leaks of ours.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" VASK_SOURCE_DIR "/tests/gui/lsan.supp:print_suppressions=0";
}

// Filled by `recording_procedure` and emptied by each `SetUp`, so a test sees only its own
// messages.
std::vector<seen_message> seen;

intptr_t recording_procedure(window_handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Paint messages are left out of the record; everything else is recorded before the default
  // handling runs.
  if (message != WM_PAINT) seen.push_back({message, wparam, lparam});
  return default_window_procedure(window, message, wparam, lparam);
}

// The private X server: started once per test program, ended with it.
static pid_t xvfb_pid = 0, xvfb_owner = 0;
// `display_ready` and `xvfb_missing` make `SetUpTestSuite` a no-op once the server is up or known
// to be absent; a launch that failed with Xvfb present is tried again by the next suite.
static bool display_ready = false;
static bool xvfb_missing = false;

// Only by the process that started it: a child forked by a test inherits the exit handler.
static void xvfb_stop() {
  if (xvfb_pid > 0 && getpid() == xvfb_owner) {
    kill(xvfb_pid, SIGTERM);
    waitpid(xvfb_pid, nullptr, 0);
    // Cleared so that a second call does nothing.
    xvfb_pid = 0;
  }
}

pid_t xvfb_launch(std::string& display) {
  gchar* program = g_find_program_in_path("Xvfb");
  // Xvfb writes the display number into the pipe's write end, whose descriptor number is passed on
  // its command line.
  if (!program) return -1;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // The server ends with the test program, also when the program crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execl(program, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-ac",
          "-noreset", static_cast<char*>(nullptr));
    // Reached only when `execl` fails; `_exit` skips the atexit handlers and stdio flushing
    // inherited from the test program.
    _exit(127);
  }
  g_free(program);
  // The parent must close its copy of the write end, or the read below would never see end-of-file
  // when Xvfb dies before writing.
  close(fds[1]);
  if (pid < 0) return -1;
  // Xvfb reports the display's number through -displayfd once it takes connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // Nothing read means the server ended or gave no number, so it is ended and reaped here.
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  display = ":" + number;
  return pid;
}

static bool xvfb_start() {
  gchar* program = g_find_program_in_path("Xvfb");
  // Recorded apart from the launch result, so that `SetUp` skips when Xvfb is not installed but
  // fails when it is installed and would not start.
  xvfb_missing = !program;
  g_free(program);
  std::string display;
  pid_t pid = xvfb_missing ? -1 : xvfb_launch(display);
  if (pid < 0) return false;
  xvfb_pid = pid;
  xvfb_owner = getpid();
  // Registered only after a successful launch, and once, since `SetUpTestSuite` does not start a
  // second server.
  atexit(xvfb_stop);
  // Overwrites any inherited display, so GTK here and every child spawned later connect to the
  // private server.
  setenv("DISPLAY", display.c_str(), 1);
  // A fake display goes with SDL's fake sound card: the programs under test open their sound
  // output on machines that have none, as they would open it on a player's machine.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return true;
}

void gui_test::SetUpTestSuite() {
  if (display_ready || xvfb_missing) return;
  // A plain, quiet desktop: X11, no accessibility bus, settings in memory.
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GTK_THEME", "Adwaita", 1);
  // With no session bus address, none is passed on to GTK or the children.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // These variables must be set before `gtk_backend_open`, which initialises GTK; the `&&` keeps
  // GTK closed when no server started.
  display_ready = xvfb_start() && gtk_backend_open() != nullptr;
}

void gui_test::SetUp() {
  if (xvfb_missing) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(display_ready) << "the private X server did not start";
  // A non-null `backend` also tells `TearDown` that `SetUp` got past its skip and assertion.
  backend = &gtk_backend();
  plat_install(backend);
  seen.clear();
  // Every test starts as on a fresh server: the keyboard follows the pointer, which rests in the
  // middle of the screen (an earlier test may have moved both away, and keys sent then are lost).
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Focus follows the pointer, so the warp to the middle of the 1024x768 screen decides which
  // window gets keys.
  XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
  XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 512, 384);
  XSync(x, False);
}

void gui_test::TearDown() {
  if (!backend) return;
  windows_reset();
  // Lets GTK and the engine handle the closing before the backend is uninstalled, since
  // dispatching goes through the backend.
  pump_for(50);
  plat_install(nullptr);
}

window_handle gui_test::open_window(int width, int height, const char* menu_name, window_procedure procedure,
                                    int status_bar_height) {
  window_spec spec;
  spec.class_name = "VASKEL_EXEC_CLASS";
  spec.title = "テスト";
  spec.procedure = procedure;
  spec.client_width = width;
  spec.client_height = height;
  spec.menu_name = menu_name;
  spec.status_bar_height = status_bar_height;
  window_handle w = window_create(spec);
  backend->window_show(w, true);
  gtk_host* host = gtk_platform::host_of(w);
  // Done only when the drawing area has a viewable GDK window and its allocated width equals the
  // requested client width; for example, 640 is still unmatched while the size is being
  // negotiated.
  bool drawn = pump_until([&] {
    GdkWindow* gw = gtk_widget_get_window(host->area);
    return gw && gdk_window_is_viewable(gw) && gtk_widget_get_allocated_width(host->area) == width;
  });
  // A non-fatal check, so the window is still returned and torn down with the rest.
  EXPECT_TRUE(drawn) << "the window did not appear";
  pump_for(100);
  return w;
}

bool gui_test::pump_until(const std::function<bool()>& done, int timeout_ms) {
  // The elapsed time is taken with unsigned subtraction, which stays correct when the millisecond
  // clock wraps.
  uint32_t start = host_clock_ms(), budget = static_cast<uint32_t>(test_budget_ms(timeout_ms));
  while (!done()) {
    if (host_clock_ms() - start > budget) return false;
    // Non-blocking, so each round also drains the engine's queue and sleeps 2 ms rather than
    // waiting for a GTK event.
    g_main_context_iteration(nullptr, FALSE);
    window_message m;
    while (message_peek(m))
      if (m.message != WM_QUIT) message_dispatch(m);
    host_sleep_ms(2);
  }
  return true;
}

void gui_test::pump_for(int ms) {
  uint32_t start = host_clock_ms();
  // The extra second keeps the budget from ending the wait before the elapsed time does.
  pump_until([&] { return host_clock_ms() - start >= static_cast<uint32_t>(ms); }, ms + 1000);
}

bool gui_test::game_area_find(const char* title, int width, int height, int& left, int& top) {
  // A busy machine may show the window before it takes its size.
  int found_width = 0;
  // `game_area` waits up to 20 s for the window itself; this outer loop repeats it until the width
  // also matches.
  return pump_until([&] { return game_area(title, height, found_width, left, top) && found_width == width; }, 20000);
}

int gui_test::xdotool(const std::string& arguments, std::string* output) {
  std::string command = "xdotool " + arguments;
  gchar** argv = nullptr;
  // Shell quoting rules apply, so a quoted title such as the one `game_area` builds stays a single
  // argument.
  if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) return -1;
  GPid pid;
  int out = -1;
  // The child is not reaped by GLib, so `waitpid` below can collect its exit status.
  bool started = g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                          nullptr, &pid, nullptr, output ? &out : nullptr, nullptr, nullptr);
  g_strfreev(argv);
  if (!started) return -1;
  int status = -1;
  // The window must keep handling events while xdotool waits for them (--sync).
  bool ended = pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
  if (output) {
    // The output is far smaller than the pipe, so xdotool never waits for it to be read.
    output->clear();
    char buffer[256];
    // Read only after xdotool has ended; on a time-out the output is left empty.
    for (ssize_t n; ended && (n = read(out, buffer, sizeof buffer)) > 0;) output->append(buffer, static_cast<size_t>(n));
    close(out);
  }
  // Gives the window time to handle whatever xdotool sent before the caller looks at the result.
  pump_for(150);
  // -1 when xdotool did not end in 10 s or was ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> gui_test::window_ids(int pid) {
  std::string out;
  // A process id of zero or less yields an empty list without running xdotool.
  if (pid > 0) xdotool("search --onlyvisible --pid " + std::to_string(pid), &out);
  std::vector<std::string> ids;
  std::istringstream lines(out);
  for (std::string id; std::getline(lines, id);) ids.push_back(id);
  return ids;
}

std::string gui_test::window_besides(int pid, const std::vector<std::string>& known) {
  for (const std::string& id : window_ids(pid))
    if (std::find(known.begin(), known.end(), id) == known.end()) return id;
  return "";
}

bool gui_test::game_area(const char* title, int height, int& width, int& left, int& top) {
  std::string found, search = std::string("search --onlyvisible --name \"") + title + "\"";
  if (!pump_until([&] { return xdotool(search, &found) == 0 && !found.empty(); }, 20000)) return false;
  int h;
  // `strtoul` stops at the first newline, so only the first window xdotool listed is measured.
  if (!window_geometry(strtoul(found.c_str(), nullptr, 10), left, top, width, h)) return false;
  // Moves the corner down to the bottom `height` rows; for example, a 520-high window with a 480
  // game area gives top + 40.
  top += h - height;
  return true;
}

void gui_test::client_origin(window_handle window, int& x, int& y) {
  gdk_window_get_origin(gtk_widget_get_window(gtk_platform::host_of(window)->area), &x, &y);
}

unsigned long gui_test::x_window(window_handle window) {
  return gdk_x11_window_get_xid(gtk_widget_get_window(gtk_platform::host_of(window)->toplevel));
}

std::vector<uint32_t> gui_test::screenshot(int x, int y, int width, int height) {
  std::vector<uint32_t> pixels;
  // Taken from the root window, so whatever is on screen there is captured, covering windows
  // included; the result is empty when GDK returns no pixbuf.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  if (!shot) return pixels;
  // Rows are addressed by the row stride, which may exceed width times channels; a fourth channel
  // (alpha) is ignored.
  int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* data = gdk_pixbuf_read_pixels(shot);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const guchar* p = data + j * stride + i * channels;
      pixels.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  g_object_unref(shot);
  return pixels;
}

void gui_test::save_screenshot(const std::string& name, int x, int y, int width, int height) {
  std::filesystem::path folder = std::filesystem::path(VASK_BINARY_DIR) / "gui-screenshots";
  std::filesystem::create_directories(folder);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  // A fatal check here returns from this method only; the caller goes on.
  ASSERT_NE(shot, nullptr);
  std::string path = (folder / (name + ".png")).string();
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
  g_object_unref(shot);
}

void gui_test::save_window_screenshot(const std::string& name, window_handle window) {
  GdkRectangle frame;
  gdk_window_get_frame_extents(gtk_widget_get_window(gtk_platform::host_of(window)->toplevel), &frame);
  // The frame may begin above or left of the screen, so its corner is clamped to 0, while the
  // width and height are kept.
  save_screenshot(name, std::max(frame.x, 0), std::max(frame.y, 0), frame.width, frame.height);
}

bool gui_test::seen_any(uint32_t message) {
  return std::any_of(seen.begin(), seen.end(), [message](const seen_message& m) { return m.message == message; });
}

int vaskrun_start(const std::string& game_folder, const std::string& home,
                  const std::vector<std::pair<std::string, std::string>>& environment) {
  gchar** env = g_get_environ();
  // The caller's extra variables are applied after these, so they can override HOME and both XDG
  // folders.
  env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_RUNTIME_DIR", home.c_str(), TRUE);
  for (const auto& [name, value] : environment) env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  gchar* argv[] = {const_cast<gchar*>(VASK_BINARY_DIR "/vaskrun"), nullptr};
  GPid pid = 0;
  // Runs in the game folder as its working directory, without a search of PATH, since the path is
  // absolute.
  bool started = g_spawn_async(game_folder.c_str(), argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr);
  g_strfreev(env);
  return started ? pid : -1;
}

void vaskrun_stop(int& child) {
  if (child <= 0) return;
  kill(child, SIGTERM);
  // SIGTERM ends the game in order; one whose window thread takes no messages for a few seconds is
  // ended outright.
  bool reaped = false;
  // Polls every 10 ms, 300 times, for about 3 s, before sending SIGKILL.
  for (int i = 0; i < 300 && !(reaped = waitpid(child, nullptr, WNOHANG) == child); ++i) usleep(10000);
  if (!reaped) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  child = -1;
}

int window_manager_start() {
  gchar* path = g_find_program_in_path("openbox");
  if (!path) return 0;
  gchar* argv[] = {path, nullptr};
  GPid wm = 0;
  // Inherits `DISPLAY` from this process, so openbox manages the private server; a failed spawn
  // also gives 0.
  bool started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &wm, nullptr);
  g_free(path);
  return started ? wm : 0;
}

void window_manager_stop(int& wm) {
  if (wm <= 0) return;
  kill(wm, SIGTERM);
  waitpid(wm, nullptr, 0);
  wm = 0;
}

bool window_geometry(unsigned long xid, int& x, int& y, int& width, int& height) {
  // A zero id is refused before asking GDK for a foreign window.
  GdkWindow* w = xid ? gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), xid) : nullptr;
  if (!w) return false;
  gdk_window_get_geometry(w, nullptr, nullptr, &width, &height);
  // The origin is asked of the X server, so it reflects where the window is now.
  gdk_window_get_origin(w, &x, &y);
  g_object_unref(w);
  return true;
}

GtkWidget* visible_toplevel(GType type) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

void gui_test::answer_dialog(const std::string& shot, const std::function<bool(GtkWidget*, int, int)>& answer,
                             const std::function<void()>& run) {
  // The step lives on this stack frame and keeps references to the arguments; both stay valid only
  // while `run` is executing.
  struct step {
    gui_test* test;
    const std::string& shot;
    const std::function<bool(GtkWidget*, int, int)>& answer;
    int ticks = 0;
    bool answered = false;
  } s{this, shot, answer};
  guint timer = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<step*>(data);
        GtkWidget* d = visible_toplevel(GTK_TYPE_DIALOG);
        // Ticks count only once the dialog is mapped, so five 100 ms ticks make the half second;
        // the timer runs only while `run`'s loop iterates the default main context.
        if (!d || !gtk_widget_get_mapped(d) || ++s->ticks < 5) return G_SOURCE_CONTINUE;
        int x, y;
        gdk_window_get_origin(gtk_widget_get_window(d), &x, &y);
        // Saved on every attempt, so the file keeps the dialog as it was when the answer went
        // through.
        s->test->save_screenshot(s->shot, x, y, gtk_widget_get_allocated_width(d), gtk_widget_get_allocated_height(d));
        if (!s->answer(d, x, y)) return G_SOURCE_CONTINUE;
        s->answered = true;
        // Removing the source here is why the call below is skipped once answered.
        return G_SOURCE_REMOVE;
      },
      &s);
  run();
  // The timer must not outlive the step it points at.
  if (!s.answered) g_source_remove(timer);
}

void main_window_dialog_test::SetUp() {
  gui_test::SetUp();
  // The main window is opened only when the base `SetUp` neither skipped nor failed fatally.
  if (!IsSkipped() && !HasFatalFailure()) main_window_set(open_window(640, 480));
}

void main_window_dialog_test::TearDown() {
  // The engine's window state is reset while the backend is still installed.
  window_core_reset();
  gui_test::TearDown();
}

void vaskrun_game_test::SetUp() {
  gui_test::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  gchar* found = g_find_program_in_path("xdotool");
  if (!found) GTEST_SKIP() << "xdotool is not installed";
  g_free(found);
}

void vaskrun_game_test::TearDown() {
  if (child > 0) {
    // A child still running here is killed outright, with no chance to shut down in order.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = -1;
  }
  gui_test::TearDown();
}

void vaskrun_game_test::make_game(const std::string& env, const std::string& start_source, bool loose) {
  for (const char* folder : {"game", "config", "run"}) dir.mkdir(folder);
  vko_builder b;
  std::string error;
  // A fatal failure returns from this method only; `play` checks for it afterwards.
  ASSERT_TRUE(vko_assemble_text(start_source, b, error)) << error;
  if (loose) {
    // Loose games are plain files under "game"; otherwise the same two files go into version 3
    // archives named after the folders.
    dir.write("game/fastdata/vaskel.env", env);
    dir.write("game/scenario/start.vko", b.build());
    return;
  }
  ASSERT_TRUE(archive_write(dir.at("game/fastdata.arc"), archive_version::v3, {{"vaskel.env", env}}));
  ASSERT_TRUE(archive_write(dir.at("game/scenario.arc"), archive_version::v3, {{"start.vko", b.build()}}));
}

void vaskrun_game_test::start() {
  gchar** env = g_get_environ();
  // The child must not run headless, or it would open no windows.
  env = g_environ_setenv(env, "DISPLAY", getenv("DISPLAY"), TRUE);
  env = g_environ_unsetenv(env, "VASKRUN_HEADLESS");
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", dir.at("config").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_RUNTIME_DIR", dir.at("run").c_str(), TRUE);
  // Under the leak checker the program keeps GTK's process-long allocations out of the report.
  env = g_environ_setenv(env, "LSAN_OPTIONS",
                         "suppressions=" VASK_SOURCE_DIR "/tests/gui/lsan.supp:print_suppressions=0", TRUE);
  // Applied last, so a test's changes override everything set above.
  for (const auto& [variable, value] : environment_changes)
    env = value ? g_environ_setenv(env, variable.c_str(), value, TRUE) : g_environ_unsetenv(env, variable.c_str());
  // Close-on-exec keeps this descriptor out of the child except as the stdout and stderr that GLib
  // sets up from it.
  int out = open(dir.at("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  gchar* argv[] = {const_cast<gchar*>(VASK_BINARY_DIR "/vaskrun"), nullptr};
  GPid pid;
  GError* error = nullptr;
  bool started = g_spawn_async_with_fds(dir.at("game").c_str(), argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                        nullptr, &pid, -1, out, out, &error);
  close(out);
  g_strfreev(env);
  ASSERT_TRUE(started) << (error ? error->message : "");
  child = pid;
}

void vaskrun_game_test::play(int width, int height, const std::string& keys, const std::string& start_source,
                             bool loose) {
  // The environment is tab-separated key and value lines; for example, name "abc" at 320 x 240
  // gives "TITLEBAR\tabc\nCLIENT_WIDTH\t320\nCLIENT_HEIGHT\t240\n…", followed by the test's own
  // keys.
  make_game("TITLEBAR\t" + name + "\nCLIENT_WIDTH\t" + std::to_string(width) + "\nCLIENT_HEIGHT\t" +
                std::to_string(height) + "\nREG_GLOBAL\tvasktest\nREG_LOCAL\t" + name + "\n" + keys,
            start_source, loose);
  ASSERT_FALSE(HasFatalFailure());
  start();
  ASSERT_FALSE(HasFatalFailure());
  unsigned long id = game_windows(1);
  ASSERT_NE(id, 0u) << "no window came; the program said: " << file_text("output");
  window = std::to_string(id);
}

bool vaskrun_game_test::child_ended() {
  // The status is kept and `child` becomes -1, so neither `TearDown` nor a later wait touches the
  // reaped process id.
  if (child > 0 && waitpid(child, &child_status, WNOHANG) == child) child = -1;
  return child <= 0;
}

std::string vaskrun_game_test::file_text(const std::string& relative) {
  std::ifstream in(dir.at(relative), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned long vaskrun_game_test::game_windows(size_t count) {
  std::string found;
  bool shown = pump_until(
      [&] {
        found.clear();
        xdotool("search --onlyvisible --name " + name, &found);
        // Counts the newlines xdotool printed, one per window; the game ending also ends the wait.
        return static_cast<size_t>(std::count(found.begin(), found.end(), '\n')) >= count || child_ended();
      },
      10000);
  // A game that has ended gives 0 even when its windows were found.
  return shown && child > 0 ? strtoul(found.c_str(), nullptr, 10) : 0;
}

bool vaskrun_game_test::opens_window(const std::string& arguments) {
  // Counted before the keys are sent, so only a window that comes afterwards ends the wait.
  size_t shown = window_ids(child).size();
  return xdotool(arguments) == 0 && pump_until([&] { return window_ids(child).size() > shown; }, 5000);
}

void vaskrun_game_test::menu_choose(const std::string& menu_key, const std::string& entry_key) {
  // The game's window must have the keyboard first, or the access key would go elsewhere.
  ASSERT_EQ(xdotool("windowfocus --sync " + window), 0);
  ASSERT_TRUE(opens_window("key alt+" + menu_key)) << "alt+" << menu_key << " opened no menu";
  ASSERT_EQ(xdotool("key " + entry_key), 0);
}

std::string vaskrun_game_test::dialog_wait(const std::vector<std::string>& before) {
  std::string found, title;
  pump_until(
      [&] {
        for (const std::string& id : window_ids(child))
          if (std::find(before.begin(), before.end(), id) == before.end() && xdotool("getwindowname " + id, &title) == 0 &&
              title != "vaskrun\n")
            found = id;
        return !found.empty() || child_ended();
      },
      10000);
  // A window that cannot be focused is not returned.
  if (!found.empty() && xdotool("windowfocus --sync " + found) != 0) found.clear();
  return found;
}
