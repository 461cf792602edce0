// The guide's commands (docs/guide.md) as a newcomer types them, so that a guide that drifts from
// the tools fails here.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A start object that uses what the guide's commands make and ends the game by itself: the picture
// must be there at the screen's width and the chime must play to its end (a WAV the engine cannot
// play never ends or shows a box), else a box says so.
const char* ENDS_ITSELF = R"(.func $init@GLOBAL
    ret
.entry
    push.s "room"
    builtin pic_len_x 1
    push.i 640
    eq.i
    jf missing
    push.s "chime"
    builtin sound_file_exists 1
    jf missing
    push.s "chime"
    builtin.drop sound 1
    builtin.drop sound_wait 0
    push.s "the guide's game ended"
    builtin.drop debug_print 1
    builtin.drop system_end 0
    ret
missing:
    push.s "the guide's picture or chime is missing"
    builtin.drop msgbox_ok 1
    builtin.drop system_end 0
    ret
)";

bool exists(const std::string& path) { return fs::exists(path); }

// From an empty game folder beside vaskrun's build/ (as the guide sets it up) to the packed game in
// release/: each indented block of the guide runs in a shell of its own in the game's folder, after
// the reader has written the guide's environment file (in UTF-8) and a start.vasm. Every command
// must succeed without a word; the packed game plays from its archives alone and quietly, the
// loose one in development mode.
TEST(guide, TheGuidesCommandsRunAsWrittenFromAnEmptyFolderToAPackedGame) {
  guide_text guide = guide_read();
  ASSERT_TRUE(guide.files.count("fastdata/vaskel.env")) << "the guide's environment file";
  temp_dir root;
  fs::create_directory_symlink(VASK_BINARY_DIR, root.at("build"));
  fs::create_directory_symlink(VASK_SOURCE_DIR "/examples", root.at("examples"));
  root.mkdir("mygame");
  root.write("mygame/vaskel.env.txt", guide.files["fastdata/vaskel.env"]);
  root.write("mygame/start.vasm", ENDS_ITSELF);
  const std::string seconds = std::to_string(test_budget_ms(10000) / 1000);
  for (const std::string& block : guide.commands) {
    root.write("step.sh", block);
    std::string output;
    EXPECT_EQ(run_command("cd '" + root.at("mygame") + "' && VASKRUN_HEADLESS=1 timeout " + seconds + " bash -e ../step.sh 2>&1", &output), 0)
        << block << output;
    EXPECT_EQ(output, "") << block;
  }

  for (const char* made : {"fastdata/vaskel.env", "scenario/start.vko", "data/room.png", "data/chime.wav"})
    EXPECT_TRUE(exists(root.at("mygame/") + made)) << made;
  std::vector<std::string> release;
  for (const auto& e : fs::directory_iterator(root.at("mygame/release"))) release.push_back(e.path().filename().string());
  std::sort(release.begin(), release.end());
  EXPECT_EQ(release, (std::vector<std::string>{"data.arc", "fastdata.arc", "savedata", "scenario.arc", "vaskrun"}))
      << "what a player gets, and the saves of the try";
  EXPECT_FALSE(exists(root.at("mygame/release/debugout.log"))) << "the packed game runs quiet";
  std::stringstream log;
  log << std::ifstream(root.at("mygame/debugout.log")).rdbuf();
  EXPECT_NE(log.str().find("the guide's game ended"), std::string::npos) << "the loose game in development mode";
}

}  // namespace
