// vaskrun ended from outside, at the sample game's title or in a small game's loop, by a signal
// (headless, and on the desktop while a box or a menu is open), by another program destroying its
// window or by the loss of its display connection: it ends at once as at the session's end, with
// status 0, read marks and eternal variables written and the clean-exit mark.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "gui_fixture.h"
#include "playthrough.h"

namespace fs = std::filesystem;

using SessionEnd = vaskrun_game_test;

TEST_F(SessionEnd, ASignalOrADestroyedWindowEndsTheGameInOrderAtOnce) {
  if (sample_game_built("dev").empty()) GTEST_SKIP() << "the sample game is not built";
  // The keys that open a box first (the controls, the close question) put the game on the desktop,
  // as does the end through the window: destroyed by another program, or its connection to the
  // display killed (as xkill does).
  const std::pair<const char*, const char*> cases[] = {
      {"", "TERM"},      {"", "INT"},          {"", "HUP"},
      {"F12", "TERM"},   {"alt+F4", "HUP"},    {"", "windowclose"}, {"F12", "windowkill"}};
  for (auto [keys, how] : cases) {
    SCOPED_TRACE(std::string(keys) + " " + how);
    const std::map<std::string, int> signals = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
    int number = signals.count(how) ? signals.at(how) : 0;
    bool desktop = *keys || !number;
    std::string run = dir.at(std::string(how) + keys);
    fs::create_directories(run);
    sample_game_copy("dev", run + "/game");
    child = vaskrun_start(run + "/game", run, {{"VASKRUN_HEADLESS", desktop ? "0" : "1"}});
    std::string windows;
    auto shown = [&](long count) {
      return slurp(run + "/game/debugout.log").find("title:") != std::string::npos &&
             (!desktop || (xdotool("search --onlyvisible --name sample", &windows) == 0 &&
                           std::count(windows.begin(), windows.end(), '\n') == count));
    };
    ASSERT_TRUE(pump_until([&] { return shown(1); }, 20000));
    std::string window = windows.substr(0, windows.find('\n'));
    ASSERT_TRUE(!*keys || xdotool("windowfocus --sync " + window + " key " + keys) == 0);
    ASSERT_TRUE(pump_until([&] { return shown(*keys ? 2 : 1); }, 20000)) << "no box came";
    number ? kill(child, number) : xdotool(std::string(how) + " " + window);
    ASSERT_TRUE(pump_until([&] { return child_ended(); }, 5000)) << "still running";
    EXPECT_EQ(child_status, 0);
    for (const char* file : {"/game/savedata/vaskel_system.mss", "/game/savedata/vaskel_readmark.mss"})
      EXPECT_TRUE(fs::exists(run + file)) << file;
    EXPECT_NE(slurp(run + "/config/vaskrun/demo.ini").find("AbnormalTerminateFlg=0"), std::string::npos);
  }
}

// An X server of the row's own, named by DISPLAY until the scope ends, then killed.
struct own_server {
  std::string saved = getenv("DISPLAY"), display;
  pid_t pid = xvfb_launch(display);
  own_server() { setenv("DISPLAY", display.c_str(), 1); }
  ~own_server() {
    setenv("DISPLAY", saved.c_str(), 1);
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  }
};

// A small game that says "looping" in its log and loops, ended from outside while the window
// thread is held in the loop (a script that never waits), while a menu of the bar is open, or by
// signals repeated while a large eternal file is written: it ends in order, and a repeated signal
// may end the process by itself only once the files are on disk.
TEST_F(SessionEnd, TheGameEndsInOrderWhateverTheWindowThreadIsDoing) {
  const char *spin = "jmp loop", *clock = "builtin.drop clock_ms 0\n    jmp loop",
             *release = "builtin.drop input_release_wait 0\n    jmp loop", *wait = "builtin.drop input_wait 0\n    jmp loop";
  const struct {
    const char* loop;
    bool big_file, menu;
    const char* how;  // xdotool's command, "server" (the X server killed) or "" (a signal)
    int signal = 0, times = 1;
  } rows[] = {
      {spin, false, false, "windowclose"}, {spin, false, false, "windowkill"}, {spin, false, false, "server"},
      {clock, false, false, "windowkill"}, {release, false, false, "server"}, {wait, false, true, "", SIGTERM},
      {wait, false, true, "server"},       {wait, true, false, "", SIGTERM, 2}, {wait, true, false, "", SIGINT, 2},
      {wait, true, false, "", SIGTERM, 100},
  };
  const int ints = 8400000;  // an eternal file of 33.6 MB
  for (const auto& r : rows) {
    SCOPED_TRACE(&r - rows);
    for (const char* folder : {"game", "config"}) fs::remove_all(dir.at(folder));
    own_server server;
    ASSERT_GT(server.pid, 0);
    play(320, 240, "", std::string(".lines 1\n.func $init@GLOBAL\n    ret\n.entry\n    line 1\n") +
                           (r.big_file ? "    push.i " + std::to_string(ints) + "\n    builtin int_array_create 1\n"
                                         "    set.ia.pop #big\n" : "") +
                           "    push.s \"looping\"\n    builtin.drop debug_print 1\nloop:\n    " + r.loop + "\n",
         true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pump_until([&] { return file_text("game/debugout.log").find("looping") != std::string::npos; }, 20000))
        << "the game did not come to its loop; it said: " << file_text("output");
    ASSERT_TRUE(!r.menu || (xdotool("windowfocus --sync " + window) == 0 && opens_window("key F10")));

    if (!strcmp(r.how, "server")) kill(server.pid, SIGKILL);
    else if (*r.how) xdotool(r.how + (" " + window));
    // Repeats come while the first one's end writes the files (signals sent at once would merge).
    for (int i = 0; r.signal && i < r.times; ++i) kill(child, r.signal), host_sleep_ms(1);
    ASSERT_TRUE(pump_until([&] { return child_ended(); }, 5000)) << "still running";
    EXPECT_TRUE((WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0) ||
                (r.times > 1 && WIFSIGNALED(child_status) && WTERMSIG(child_status) == r.signal))
        << "status " << child_status;
    // The files are whole, and the clean-exit mark went to disk after them.
    const std::string ini = dir.at("config/vasktest/" + name + ".ini"),
                      eternal = dir.at("game/savedata/vaskel_system.mss");
    EXPECT_NE(slurp(ini).find("AbnormalTerminateFlg=0"), std::string::npos);
    EXPECT_GT(fs::file_size(eternal), r.big_file ? 4u * ints : 0u);
    for (const std::string& file : {eternal, dir.at("game/savedata/vaskel_readmark.mss")})
      EXPECT_LE(fs::last_write_time(file), fs::last_write_time(ini)) << file;
  }
}
