// Without a session bus (as under ssh -X), GLib and the accessibility bridge would start one
// (dbus-launch) as GTK starts and again in a file chooser; the game starts none, and its chooser
// still saves. A dbus-launch first on the game's PATH tells when it is run.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "gui_fixture.h"

// Opens the text-file save dialog at once; the file chosen is made as the game ends.
static const char* GAME = R"(
.builtin system_end 0x8D8FB32E
.builtin textfile_create 0xD1921ED9
.func $init@GLOBAL
    ret
.entry
    push.s "memo.txt"
    builtin.drop textfile_create 1
    builtin.drop system_end 0
    ret
)";

using NoSessionBus = vaskrun_game_test;

TEST_F(NoSessionBus, TheGameStartsNoProgramAndItsFileChooserStillSaves) {
  dir.write("bin/dbus-launch", "#!/bin/sh\necho \"$0 $*\" >> '" + dir.at("started") + "'\nexit 1\n");
  ASSERT_EQ(chmod(dir.at("bin/dbus-launch").c_str(), 0755), 0);
  dir.mkdir("Desktop");  // where the chooser opens, with the name the script proposes
  const std::string path = dir.at("bin") + ":" + getenv("PATH");
  environment_changes = {{"PATH", path.c_str()}, {"HOME", dir.path().c_str()}, {"DBUS_SESSION_BUS_ADDRESS", nullptr},
                         {"GSETTINGS_BACKEND", nullptr}, {"NO_AT_BRIDGE", nullptr}};
  play(400, 300, "", GAME);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(dialog_wait({window}).empty()) << "no chooser came; the program said: " << file_text("output");
  // Return takes the proposed name once the chooser has its folder.
  EXPECT_TRUE(pump_until([&] { return child_ended() || (xdotool("key Return"), pump_for(300), child_ended()); }, 10000))
      << "the game did not end";
  EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0) << "status " << child_status;
  EXPECT_TRUE(std::filesystem::exists(dir.at("Desktop/memo.txt")));
  EXPECT_EQ(file_text("started") + file_text("output"), "");
}
