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
#include "vko_assembler.h"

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

// A small development game whose start object says "looping" in the log and then runs its loop,
// ended from outside while the window thread is held in it (a script that never waits), while a
// menu of the bar is open at an input wait, or by signals that repeat while a large eternal file
// is written. Each ends the game in order, everything written: a repeated signal may end the
// process by that signal only once the files are on disk.
TEST_F(SessionEnd, TheGameEndsInOrderWhateverTheWindowThreadIsDoing) {
  const std::string spin = "jmp loop", clock = "builtin.drop clock_ms 0\n    jmp loop",
                    release = "builtin.drop input_release_wait 0\n    jmp loop",
                    wait = "builtin.drop input_wait 0\n    jmp loop";
  const int big = 8400000;  // ints: an eternal file of 33.6 MB
  struct row {
    const std::string& loop;
    int eternal_ints;
    const char* menu_key;
    std::string how;  // xdotool's command, "server" (the display's X server killed) or a signal
    int times = 1;    // how often the signal is sent
  };
  const row rows[] = {
      {spin, 0, "", "windowclose"},   {spin, 0, "", "windowkill"},     {spin, 0, "", "server"},
      {clock, 0, "", "windowkill"},   {release, 0, "", "server"},      {wait, 0, "F10", "TERM"},
      {wait, 0, "F10", "server"},     {wait, big, "", "TERM", 2},      {wait, big, "", "INT", 2},
      {wait, big, "", "TERM", 100},
  };
  const std::map<std::string, int> signals = {{"TERM", SIGTERM}, {"INT", SIGINT}};
  const std::string fixture_display = getenv("DISPLAY");
  for (const row& r : rows) {
    SCOPED_TRACE(r.loop.substr(0, r.loop.find('\n')) + " / " + std::to_string(r.eternal_ints) + " " + r.menu_key +
                 " / " + r.how + " x" + std::to_string(r.times));
    for (const char* folder : {"game", "config"}) fs::remove_all(dir.at(folder));
    for (const char* folder : {"game", "config", "run"}) dir.mkdir(folder);
    std::string big_array = r.eternal_ints ? "    push.i " + std::to_string(r.eternal_ints) +
                                                 "\n    builtin int_array_create 1\n    set.ia.pop #big\n"
                                           : "";
    vko_builder b;
    std::string error;
    std::string source = ".lines 1\n.func $init@GLOBAL\n    ret\n.entry\n    line 1\n" + big_array +
                         "    push.s \"looping\"\n    builtin.drop debug_print 1\nloop:\n    " + r.loop + "\n";
    ASSERT_TRUE(vko_assemble_text(source, b, error)) << error;
    dir.write("game/scenario/start.vko", b.build());
    dir.write("game/fastdata/vaskel.env", "TITLEBAR\t" + name + "\nCLIENT_WIDTH\t320\nCLIENT_HEIGHT\t240\n"
                                          "REG_GLOBAL\tvasktest\nREG_LOCAL\t" + name + "\n");
    // The server that is killed is one of the row's own: the next rows and tests keep theirs.
    std::string display = fixture_display;
    pid_t server = r.how == "server" ? xvfb_launch(display) : 0;
    ASSERT_GE(server, 0) << "no X server of the row's own";
    setenv("DISPLAY", display.c_str(), 1);  // for the game and xdotool
    auto row_end = [&] {
      setenv("DISPLAY", fixture_display.c_str(), 1);
      if (server > 0) kill(server, SIGKILL), waitpid(server, nullptr, 0);
    };
    start();
    unsigned long id = HasFatalFailure() ? 0 : game_windows(1);
    window = std::to_string(id);
    auto looping = [&] { return file_text("game/debugout.log").find("looping") != std::string::npos; };
    bool ready = id != 0 && pump_until(looping, 20000);
    if (ready && *r.menu_key)
      ready = xdotool("windowfocus --sync " + window) == 0 && opens_window(std::string("key ") + r.menu_key);
    if (!ready) row_end();
    ASSERT_TRUE(ready) << "the game did not come to its loop (or menu); it said: " << file_text("output");

    int number = signals.count(r.how) ? signals.at(r.how) : 0;
    if (r.how == "server") {
      kill(server, SIGKILL);
    } else if (!number) {
      xdotool(r.how + " " + window);
    } else {
      // Repeats come while the first one's end writes the files (signals sent at once would
      // merge into one).
      for (int i = 0; i < r.times; ++i) {
        if (i > 0) host_sleep_ms(1);
        kill(child, number);
      }
    }
    bool ended = pump_until([&] { return child_ended(); }, 5000);
    row_end();
    if (!ended) {
      ADD_FAILURE() << "still running";
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      child = -1;
      continue;
    }
    EXPECT_TRUE((WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0) ||
                (r.times > 1 && WIFSIGNALED(child_status) && WTERMSIG(child_status) == number))
        << "status " << child_status;
    // The clean-exit mark went to disk after the files it vouches for.
    std::string ini = "config/vasktest/" + name + ".ini";
    EXPECT_NE(file_text(ini).find("AbnormalTerminateFlg=0"), std::string::npos);
    std::error_code no_file;
    EXPECT_GE(fs::file_size(dir.at("game/savedata/vaskel_system.mss"), no_file), 4u * r.eternal_ints + 1)
        << "eternal file";
    for (const char* file : {"game/savedata/vaskel_system.mss", "game/savedata/vaskel_readmark.mss"}) {
      EXPECT_TRUE(fs::exists(dir.at(file))) << file;
      EXPECT_LE(fs::last_write_time(dir.at(file), no_file), fs::last_write_time(dir.at(ini), no_file)) << file;
    }
  }
}
