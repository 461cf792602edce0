// Without a session bus (as under ssh -X or a bare X session), the game starts no program: GLib
// and the accessibility bridge would start one (dbus-launch) as GTK starts and again in a file
// chooser. A dbus-launch first on the game's PATH tells when it is run; the chooser still saves.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "gui_fixture.h"

namespace {

// Opens the text-file save dialog at once, writes a line into the file chosen and ends.
const char* GAME = R"(
.builtin system_end 0x8D8FB32E
.builtin textfile_create 0xD1921ED9
.builtin textfile_write_line 0x63B8CB23
.builtin textfile_close 0xD6333B3C
.func $init@GLOBAL
    ret
.entry
    push.s "memo.txt"
    builtin textfile_create 1
    set.i.pop @file
    push.s "written"
    load.i @file
    builtin.drop textfile_write_line 2
    load.i @file
    builtin.drop textfile_close 1
    builtin.drop system_end 0
    ret
)";

class NoSessionBus : public vaskrun_game_test {};

TEST_F(NoSessionBus, TheGameStartsNoProgramAndItsFileChooserStillSaves) {
  dir.write("bin/dbus-launch", "#!/bin/sh\necho \"$0 $*\" >> '" + dir.at("started") + "'\nexit 1\n");
  ASSERT_EQ(chmod(dir.at("bin/dbus-launch").c_str(), 0755), 0);
  // The chooser opens in the desktop folder with the name the script proposes.
  dir.mkdir("desktop");
  dir.write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + dir.at("desktop") + "\"\n");
  const std::string path = dir.at("bin") + ":" + getenv("PATH");
  environment_changes = {{"PATH", path.c_str()},
                         {"HOME", dir.path().c_str()},
                         {"DBUS_SESSION_BUS_ADDRESS", nullptr},
                         {"GSETTINGS_BACKEND", nullptr},
                         {"NO_AT_BRIDGE", nullptr}};
  play(400, 300, "", GAME);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(dialog_wait({window}).empty()) << "no chooser came; the program said: " << file_text("output");
  // Return takes the proposed name once the chooser has its folder.
  EXPECT_TRUE(pump_until([&] { return child_ended() || (xdotool("key Return"), pump_for(300), child_ended()); }, 10000))
      << "the game did not end";
  EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0) << "status " << child_status;
  EXPECT_EQ(file_text("desktop/memo.txt"), "written\r\n");
  EXPECT_EQ(file_text("started"), "");
  EXPECT_EQ(file_text("output"), "");
}

}  // namespace
