#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "test_support.h"

static std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

static std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A write that fails leaves the target as it was and nothing beside it, and names the system's
// reason for the step that failed (the folder's open, the temporary file's creation, its write,
// the rename), never a stand-in for it.
TEST(AtomicFile, AFailedWriteChangesNothingAndNamesItsOwnReason) {
  temp_dir dir;
  ASSERT_TRUE(atomic_file_write(dir.at("file.bin"), "first", 5));
  ASSERT_TRUE(atomic_file_write(dir.at("file.bin"), "second", 6));
  dir.mkdir("folder/inside");
  const struct {
    std::string target;
    int error;
    rlim_t file_size_limit = RLIM_INFINITY;
  } cases[] = {
      {"missing/file", ENOENT},
      {"file.bin/file", ENOTDIR},             // a file in a folder's place
      {std::string(250, 'n'), ENAMETOOLONG},  // room for the name, none for its temporary file's
      {"big", EFBIG, 4096},                   // past the process's file-size limit (not its stderr's)
      {"folder", EISDIR},                     // a folder is not replaced
  };
  const std::string data(8192, 'd');
  auto saved_signal = signal(SIGXFSZ, SIG_IGN);
  for (const auto& c : cases) {
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = {c.file_size_limit, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string why;
    testing::internal::CaptureStderr();
    bool written = atomic_file_write(dir.at(c.target), data.data(), data.size(), FOLDER_USER, &why);
    std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(written) << c.target;
    EXPECT_EQ(why, dir.at(c.target) + ": " + strerror(c.error));
    EXPECT_EQ(said, "vaskrun: " + dir.at(c.target) + " not written: " + strerror(c.error) + "\n");
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"file.bin", "folder"})) << c.target;
  }
  signal(SIGXFSZ, saved_signal);
  EXPECT_EQ(file_text(dir.at("file.bin")), "second");
  EXPECT_EQ(folder_names(dir.at("folder")), std::vector<std::string>{"inside"});
}

// A written file takes the user's umask, a link at the target is replaced (never written
// through), and the sweep removes only regular files of the writer's own temporary pattern.
TEST(AtomicFile, TakesTheUmaskReplacesALinkAndSweepsOnlyItsOwnLeftovers) {
  temp_dir dir, outside;
  for (mode_t mask : {022, 077, 002}) {
    mode_t old = umask(mask);
    bool written = atomic_file_write(dir.at("m"), "x", 1);
    umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(std::filesystem::status(dir.at("m")).permissions(), std::filesystem::perms(0666 & ~mask)) << mask;
  }
  outside.write("mine", "keep");
  std::filesystem::create_symlink(outside.at("mine"), dir.at("link"));
  ASSERT_TRUE(atomic_file_write(dir.at("link"), "new", 3));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.at("link"))));
  EXPECT_EQ(std::filesystem::file_size(outside.at("mine")), 4u);

  for (const char* name : {"a.sav.tmp-Ab3xY9", "a.sav.tmp-12345", "a.sav.tmp-Ab3x_9", ".tmp-abcdef"}) dir.write(name, "");
  dir.mkdir("d.tmp-abcdef");
  std::filesystem::create_symlink(outside.at("mine"), dir.at("l.tmp-abcdef"));
  EXPECT_EQ(atomic_file_sweep(dir.path(), FOLDER_GAME), 1);
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{".tmp-abcdef", "a.sav.tmp-12345", "a.sav.tmp-Ab3x_9",
                                                                 "d.tmp-abcdef", "l.tmp-abcdef", "link", "m"}));
}

using PlayerFiles = engine_test;

// A damaged file is set aside as "<name>.damaged-<date>-<time>", and never over an earlier one: a
// name taken in the same second gets "-2", "-3" after it.
TEST_F(PlayerFiles, ADamagedFileIsSetAsideUnderItsTimeNeverOverAnEarlierOne) {
  temp_dir dir;
  std::vector<std::string> kept;
  for (int i = 0; i < 3; ++i) {
    dir.write("a.sav", std::to_string(i));
    testing::internal::CaptureStderr();
    kept.push_back(player_file_set_aside(dir.at("a.sav")));
    testing::internal::GetCapturedStderr();
  }
  // "<name>.damaged-YYYYMMDD-HHMMSS", then "-<n>" when that name was taken.
  const std::string prefix = dir.at("a.sav.damaged-");
  auto digits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  for (int i = 0; i < 3; ++i) {
    const std::string& k = kept[i];
    ASSERT_TRUE(k.starts_with(prefix) && k.size() >= prefix.size() + 15) << k;
    const std::string stamped = k.substr(0, prefix.size() + 15);
    std::string_view stamp = std::string_view(stamped).substr(prefix.size());
    ASSERT_TRUE(digits(stamp.substr(0, 8)) && stamp[8] == '-' && digits(stamp.substr(9))) << k;
    auto earlier = std::count_if(kept.begin(), kept.begin() + i, [&](const std::string& e) { return e.starts_with(stamped); });
    EXPECT_EQ(k.substr(stamped.size()), earlier == 0 ? "" : "-" + std::to_string(earlier + 1)) << k;
    EXPECT_EQ(file_text(kept[i]), std::to_string(i));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.at("a.sav")));
}

// A program started without standard input has descriptor 0 free: the folder that a write, a
// sweep, a set-aside or a delete opens to work in may get it, and it is used like any other (and
// refused like any other when it is another user's).
TEST_F(PlayerFiles, AFolderOnDescriptorZeroIsUsedLikeAnyOther) {
  temp_dir dir, other;
  dir.write("damaged.sav", "x");
  dir.write("old.sav", "x");
  dir.write("w.sav.tmp-Ab3xY9", "");
  const bool as_root = geteuid() == 0;  // another user's folder: only root can make one
  if (as_root) {
    ASSERT_EQ(chown(other.path().c_str(), 65534, 65534), 0);
  }
  testing::internal::CaptureStderr();
  const int input = dup(0);
  close(0);
  const bool written = atomic_file_write(dir.at("w.sav"), "x", 1, FOLDER_GAME);
  const int swept = atomic_file_sweep(dir.path(), FOLDER_GAME);
  const bool aside = !player_file_set_aside(dir.at("damaged.sav")).empty();
  const bool deleted = player_file_delete(dir.at("old.sav"));
  const bool others_written = atomic_file_write(other.at("w.sav"), "x", 1, FOLDER_GAME);
  dup2(input, 0);
  close(input);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(written);
  EXPECT_EQ(swept, 1);
  EXPECT_TRUE(aside);
  EXPECT_TRUE(deleted);
  EXPECT_NE(others_written, as_root);
  EXPECT_EQ(folder_names(dir.path()).size(), 2u);  // the set-aside file and the written one
}
