#include "base/registry.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "base/atomic_file.h"
#include "base/cp932.h"
#include "base/decimal.h"
#include "base/gamepath.h"
#include "vm/debug_log.h"

// The one group of every key file.
static const char KEY_FILE_GROUP[] = "values";
// The first line of every key file the store writes. The store's folder names come from a game's
// environment file, so they may name another program's folder: a read or a write takes only files
// that begin with this line (or, as the store wrote before it had one, with its group), a delete
// only those with this line or exactly the layout the store wrote before.
static const char KEY_FILE_MARK[] = "# Settings of a game, kept by vaskrun\n";

struct reg_value {
  std::string name;  // as first written
  std::string text;  // engine text
};

// Values in the order they were first written, and an index by lower-cased name.
struct value_list {
  std::vector<reg_value> values;
  std::unordered_map<std::string, size_t> by_name;
};

// What tells whether a key file changed without reading it: a write replaces the file (a new
// inode), a change in place moves its times.
struct file_identity {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
};

// A key as kept in memory. The file may be shared with other processes (games of other titles
// that name the same key), so what reads answer is the file as last read with this process's
// unwritten values over it: those of a deferral, of a write that found the file held by another
// process, or of a deferral's end that failed. unreadable: its file is there but could not be
// read (no descriptor left, no permission, over SETTINGS_FILE_LIMIT, a file in a folder's place)
// or is another program's; it is neither used nor replaced in this run. too_large_told: a write
// was refused because the file would pass SETTINGS_FILE_LIMIT, and the player was told.
struct reg_key {
  std::vector<std::string> parts;
  std::string host;      // its file's host path
  file_identity seen;    // the file as last read
  value_list file;       // the values it held then
  value_list unwritten;  // this process's values not yet in the file
  value_list values;     // what reads answer: file, then unwritten
  bool flush = false;    // an unwritten value asked for the folder to be synced
  int64_t looked_ms = 0;  // when a read last looked whether the file changed
  bool unreadable = false;
  bool too_large_told = false;
};

// A key file is a few hundred short values at most; a damaged one is read again line by line. The
// store never writes a larger file: it could not read it back, and every setting would be lost.
static constexpr uint64_t SETTINGS_FILE_LIMIT = 1u << 20;

// Module state: the keys read so far, by lower-cased path below "Software" ("a\b"), and the store
// folder (host path, and the same as engine text for the path layer).
static std::unordered_map<std::string, reg_key> keys;
static std::string store_folder;
// How deep writes are deferred: their values stay unwritten until the outermost deferral ends.
static int deferral_depth = 0;
// Key files replaced since the store was last reset.
static int files_written = 0;
// Whether the player was told that the game key's names cannot name a key file.
static bool refusal_told = false;
static std::string store_folder_engine;
// The game key read last, found again without building its path (settings are read often).
static struct {
  std::string global, local;
  reg_key* key = nullptr;
} last_game_key;
// Key files (host paths) whose lock another process held past REG_LOCK_WAIT_MS, said once each;
// true while the last try found it held, when the next write only tries.
static std::unordered_map<std::string, bool> locks_held_long;
static bool exit_handler_registered = false;

const std::string& reg_store_folder() {
  if (store_folder.empty()) {
    // Read afresh (not GLib's cached answer), so that tests can point it elsewhere.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
      store_folder = xdg;
    } else {
      const char* home = getenv("HOME");
      store_folder = std::string(home && home[0] ? home : g_get_home_dir()) + "/.config";
    }
    if (!utf8_to_cp932(store_folder, store_folder_engine)) store_folder_engine = store_folder;
  }
  return store_folder;
}

void reg_store_reset() {
  last_game_key.key = nullptr;
  keys.clear();
  deferral_depth = 0;
  locks_held_long.clear();
  files_written = 0;
  refusal_told = false;
  store_folder.clear();
  store_folder_engine.clear();
}

// ---------------------------------------------------------------------------------------------
// Key paths

// The components of a key path below "Software", or false when the path names no key this store
// can hold: another root, another top key, an empty component, or one that the host's paths
// cannot carry ("/", ".", "..").
static bool key_components(reg_root root, std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  if (root != REG_ROOT_CURRENT_USER) return false;
  size_t start = 0;
  for (size_t i = 0; i <= path.size();) {
    if (i < path.size() && path[i] != '\\') {  // a trail byte 0x5C is no separator
      i += (cp932_is_lead(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) ? 2 : 1;
      continue;
    }
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos) return false;
    parts.emplace_back(part);
    start = ++i;
  }
  if (parts.size() < 2 || !cp932_iequal(parts[0], "Software")) return false;
  parts.erase(parts.begin());
  return true;
}

static std::string game_key_path(const char* global, const char* local) {
  return std::string("Software\\") + (global ? global : "") + "\\" + (local ? local : "");
}

// The game key's components. Names that cannot name a key file leave the player's settings
// unkept for the whole run: said once, on stderr and in the text log.
static bool game_key_components(const char* global, const char* local, std::vector<std::string>& parts) {
  if (key_components(REG_ROOT_CURRENT_USER, game_key_path(global, local), parts)) return true;
  if (!refusal_told) {
    refusal_told = true;
    std::string g = global ? global : "", l = local ? local : "";
    std::string line = "設定を保存しません：環境ファイルの REG_GLOBAL [" + g + "] と REG_LOCAL [" + l +
                       "] は設定ファイルの名前になりません";
    debug_log_append(line.c_str());
    fprintf(stderr, "vaskrun: the settings are not kept: REG_GLOBAL \"%s\" and REG_LOCAL \"%s\" name no settings "
            "file\n", cp932_to_utf8_lenient(g).c_str(), cp932_to_utf8_lenient(l).c_str());
  }
  return false;
}

// The key's identity in memory: its components lower-cased, joined by "\".
static std::string key_id(const std::vector<std::string>& parts) {
  std::string id;
  for (const std::string& p : parts) {
    if (!id.empty()) id.push_back('\\');
    id += cp932_lower(p);
  }
  return id;
}

// The key's folder (for its subkeys) as an engine path; its file is the same with ".ini".
static std::string key_folder_engine(const std::vector<std::string>& parts) {
  reg_store_folder();
  std::string path = store_folder_engine;
  for (const std::string& p : parts) path = game_path_join(path, p);
  return path;
}

static std::string key_file_engine(const std::vector<std::string>& parts) {
  return key_folder_engine(parts) + ".ini";
}

// ---------------------------------------------------------------------------------------------
// Key files

// Value names become key-file names: UTF-8, with the bytes that the format reserves (and "%",
// the escape itself) written as %XX. Names that are not valid CP932 cannot be stored.
static bool encode_name(const std::string& name, std::string& encoded) {
  std::string utf8;
  if (name.empty() || !cp932_to_utf8(name, utf8)) return false;
  encoded.clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    bool edge_blank = c == ' ' && (i == 0 || i + 1 == utf8.size());
    if (c < 0x20 || c == 0x7F || strchr("%=[]#", c) || edge_blank) {
      char escaped[4];
      snprintf(escaped, sizeof escaped, "%%%02X", c);
      encoded += escaped;
    } else {
      encoded.push_back(static_cast<char>(c));
    }
  }
  return true;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

static bool decode_name(const char* encoded, std::string& name) {
  std::string utf8;
  for (const char* p = encoded; *p; ++p) {
    int hi, lo;
    if (*p == '%' && (hi = hex_digit(p[1])) >= 0 && (lo = hex_digit(p[2])) >= 0) {
      utf8.push_back(static_cast<char>(hi * 16 + lo));
      p += 2;
    } else {
      utf8.push_back(*p);
    }
  }
  return !utf8.empty() && utf8.find('\0') == std::string::npos && utf8_to_cp932(utf8, name);
}

static void value_put(value_list& list, const std::string& name, const std::string& text) {
  std::string lower = cp932_lower(name);
  auto found = list.by_name.find(lower);
  if (found != list.by_name.end()) {
    list.values[found->second].text = text;
  } else {
    list.by_name.emplace(std::move(lower), list.values.size());
    list.values.push_back({name, text});
  }
}

// What reads answer: the file's values with the unwritten ones over them.
static void key_merge(reg_key& key) {
  key.values = key.file;
  for (const reg_value& v : key.unwritten.values) value_put(key.values, v.name, v.text);
}

static bool key_file_parse(GKeyFile* file, const std::string& text) {
  return g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr);
}

// The lines of a key file that the format can read, in order: each line is kept when the lines
// kept so far and it still parse. Whether a line parses depends on the lines before it only
// through the groups (is there one; is the last the first), so each line is tried after the first
// and the last group line kept: the work grows with the file, not with its square.
static std::string readable_lines(const std::string& text) {
  std::string kept, first_group, last_group;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    if (line.back() != '\n') line.push_back('\n');
    start = end;
    GKeyFile* probe = g_key_file_new();
    bool readable = key_file_parse(probe, first_group + last_group + line);
    g_key_file_free(probe);
    if (!readable) continue;
    kept += line;
    size_t first = line.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && line[first] == '[') (first_group.empty() ? first_group : last_group) = line;
  }
  return kept;
}

// Whether a key file's text is the store's own, whole or damaged: empty, or beginning with the
// store's first line or (as the store wrote before it had that line) its group. The folder names
// come from a game, so the file may be another program's settings: those are never replaced.
static bool key_text_is_ours(std::string_view text) {
  return text.empty() || text.starts_with(KEY_FILE_MARK) || text.starts_with("[" + std::string(KEY_FILE_GROUP) + "]\n");
}

// Says that a key file is another program's: it is neither read nor replaced in this run.
static void key_not_ours(const std::string& host) {
  debug_log_append(("設定を保存しません：[" + utf8_to_cp932_lenient(host) + "]はこのプログラムの設定ファイルではありません").c_str());
  fprintf(stderr, "vaskrun: the settings are not kept: %s is not a settings file of vaskrun, and it is left as it is\n",
          host.c_str());
}

// The folder on a path that is no folder (a file in its place), or "" when there is none.
static std::string file_in_a_folders_place(const std::string& host) {
  struct stat st;
  for (size_t slash = host.rfind('/'); slash != std::string::npos && slash > 0; slash = host.rfind('/', slash - 1)) {
    std::string folder = host.substr(0, slash);
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::string() : folder;
  }
  return std::string();
}

static file_identity identity_of(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

static bool same_identity(const file_identity& a, const file_identity& b) {
  auto same_time = [](const timespec& x, const timespec& y) { return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec; };
  return a.present == b.present && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

// A key file as read: its values, and whether it held what a rewrite would lose (a line the format
// cannot read, a value that is not text, another group), when the next write sets it aside first.
struct key_file_content {
  value_list values;
  bool damaged = false;
};
enum key_read_result { KEY_FILE_READ, KEY_FILE_MISSING, KEY_FILE_FAILED, KEY_FILE_FOREIGN };

// Reads a key's file. A missing file is an empty key; so is a link that leads nowhere (a write
// replaces the link, as every link, and never writes through it). What is there but is no regular
// file (a FIFO, a device, a folder, or a link to one) is another program's, not an empty key that
// the first write would replace (said here). A file that cannot be read now fails (stderr says
// why). Of a file that the format cannot read whole, every line that it can read still counts. A
// value that is not text this engine can hold (not UTF-8, not CP932) counts as missing, as a value
// of another type always did.
static key_read_result key_file_read(const std::string& host, key_file_content& content) {
  content = {};
  std::string text;
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    key_not_ours(host);
    return KEY_FILE_FOREIGN;
  }
  bool whole = host_file_read(host, SETTINGS_FILE_LIMIT, &text);
  if (!whole && errno == EFBIG && host_file_read_prefix(host, SETTINGS_FILE_LIMIT, &text) &&
      text.starts_with(KEY_FILE_MARK)) {
    // One of its own that an earlier version wrote past the bound: its whole lines are read as a
    // damaged file's, so the first write sets it aside and the settings are kept again.
    text.resize(text.rfind('\n') + 1);
  } else if (!whole) {
    if (errno == ENOENT) return KEY_FILE_MISSING;
    // The opener takes a file in a folder's place for a missing file, and says nothing; here it
    // loses every setting.
    if (errno == ENOTDIR) {
      std::string file = file_in_a_folders_place(host);
      fprintf(stderr, "vaskrun: %s cannot be read: %s\n", host.c_str(),
              file.empty() ? strerror(ENOTDIR) : (file + " is not a folder").c_str());
    }
    return KEY_FILE_FAILED;
  }
  if (!key_text_is_ours(text)) {
    key_not_ours(host);
    return KEY_FILE_FOREIGN;
  }
  GKeyFile* file = g_key_file_new();
  if (!whole || !key_file_parse(file, text)) {
    content.damaged = true;
    key_file_parse(file, readable_lines(text));
  }
  gsize groups = 0;
  g_strfreev(g_key_file_get_groups(file, &groups));
  if (groups > (g_key_file_has_group(file, KEY_FILE_GROUP) ? 1u : 0u)) content.damaged = true;
  gsize count = 0;
  gchar** names = g_key_file_get_keys(file, KEY_FILE_GROUP, &count, nullptr);
  for (gsize i = 0; names && i < count; ++i) {
    gchar* utf8 = g_key_file_get_string(file, KEY_FILE_GROUP, names[i], nullptr);
    std::string name, value;
    if (utf8 && decode_name(names[i], name) && utf8_to_cp932(utf8, value))
      value_put(content.values, name, value);
    else
      content.damaged = true;
    g_free(utf8);
  }
  g_strfreev(names);
  g_key_file_free(file);
  return KEY_FILE_READ;
}

// Before a damaged key file is first replaced, it is renamed to "<file>.damaged" (or
// "<file>.damaged-2" and so on, never over an earlier one; no ".ini" ending, so it is no key),
// and stderr says so once.
static void damaged_file_set_aside(const std::string& host) {
  std::string aside = host + ".damaged";
  struct stat st;
  for (int n = 2; lstat(aside.c_str(), &st) == 0; ++n) aside = host + ".damaged-" + std::to_string(n);
  if (rename(host.c_str(), aside.c_str()) == 0)
    fprintf(stderr, "vaskrun: the settings file %s held lines or values that cannot be read; the readable "
                    "values are kept, the file itself as %s\n", host.c_str(), aside.c_str());
  else
    fprintf(stderr, "vaskrun: the settings file %s held lines or values that cannot be read, and it could not "
                    "be kept as %s; only its readable values are kept\n", host.c_str(), aside.c_str());
}

static std::string key_file_text(const value_list& values) {
  GKeyFile* file = g_key_file_new();
  for (const reg_value& v : values.values) {
    std::string name;
    if (!encode_name(v.name, name)) continue;
    g_key_file_set_string(file, KEY_FILE_GROUP, name.c_str(), cp932_to_utf8_lenient(v.text).c_str());
  }
  gsize length = 0;
  gchar* data = g_key_file_to_data(file, &length, nullptr);
  std::string text = KEY_FILE_MARK;
  text.append(data ? data : "", data ? length : 0);
  g_free(data);
  g_key_file_free(file);
  return text;
}

static int64_t monotonic_ms(clockid_t clock = CLOCK_MONOTONIC) {
  timespec now;
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Another process may have replaced the key's file since this one read it: then the reads take
// what it holds now, with this process's unwritten values over it. Reads are many (text drawing
// reads some switches for every glyph), so the file is looked at (one stat) once in REG_REREAD_MS
// at most. A file that cannot be read now leaves memory as it is; one that became another
// program's leaves the key unreadable.
static void key_refresh(reg_key& key) {
  if (key.unreadable) return;
  int64_t now_ms = monotonic_ms(CLOCK_MONOTONIC_COARSE);
  if (now_ms - key.looked_ms < REG_REREAD_MS) return;
  key.looked_ms = now_ms;
  file_identity now = identity_of(key.host);
  if (same_identity(now, key.seen)) return;
  key.seen = now;
  key_file_content content;
  switch (key_file_read(key.host, content)) {
    case KEY_FILE_FAILED:
      return;
    case KEY_FILE_FOREIGN:
      key.unreadable = true;
      key.file = key.unwritten = {};
      break;
    default:
      key.file = std::move(content.values);
  }
  key_merge(key);
}

static reg_key& key_get(const std::vector<std::string>& parts) {
  std::string id = key_id(parts);
  auto found = keys.find(id);
  if (found != keys.end()) {
    key_refresh(found->second);
    return found->second;
  }
  reg_key& key = keys.emplace(std::move(id), reg_key{}).first->second;
  key.parts = parts;
  key.host = game_path_native(key_file_engine(parts));
  key.seen = identity_of(key.host);
  key.looked_ms = monotonic_ms(CLOCK_MONOTONIC_COARSE);
  key_file_content content;
  switch (key_file_read(key.host, content)) {
    case KEY_FILE_FAILED:  // stderr said why as the read failed
      debug_log_append(("設定を保存しません：[" + utf8_to_cp932_lenient(key.host) + "]を読めません").c_str());
      [[fallthrough]];
    case KEY_FILE_FOREIGN:
      key.unreadable = true;
      break;
    default:
      key.file = std::move(content.values);
  }
  key_merge(key);
  return key;
}

static bool sync_folder(const std::string& host_folder) {
  int fd = open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

int reg_files_written() { return files_written; }

// ---------------------------------------------------------------------------------------------
// The lock of a key file

// Takes a key file's lock: flock on "<file>.lock" beside it (a lock on the key file itself would
// lock an inode that the next write's rename replaces). The lock file is opened without following
// a link and taken only as a regular file; it is never written. A holder that deletes the key
// removes it too, so a lock taken on a file no longer at its path is let go and the new one taken.
// The descriptor, or -1 with errno: ETIMEDOUT when another process held it past wait_ms.
static int key_lock_take(const std::string& host, int wait_ms) {
  const std::string path = host + ".lock";
  const int64_t deadline = monotonic_ms() + wait_ms;
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat held, there;
    int error = fstat(fd, &held) != 0 ? errno : !S_ISREG(held.st_mode) ? EINVAL : 0;
    for (int pause_ms = 1; error == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0; pause_ms = std::min(pause_ms * 2, 32)) {
      if (errno != EWOULDBLOCK && errno != EINTR) error = errno;
      else if (monotonic_ms() >= deadline) error = ETIMEDOUT;
      else usleep(static_cast<useconds_t>(pause_ms) * 1000);
    }
    if (error == 0 && lstat(path.c_str(), &there) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino)
      return fd;
    close(fd);
    if (error == 0 && monotonic_ms() >= deadline) error = ETIMEDOUT;
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
}

// A change that did not reach a key file (undone: "not written", "not deleted"): named with the
// reason, on stderr and in the text log, as every failed write is.
static void change_failure_report(const std::string& host, const char* undone, const std::string& reason) {
  fprintf(stderr, "vaskrun: %s %s: %s\n", host.c_str(), undone, reason.c_str());
  const char* engine = strcmp(undone, "not deleted") == 0 ? "削除しませんでした" : "書き込みませんでした";
  debug_log_append(("[" + utf8_to_cp932_lenient(host) + "]を" + engine + "：" + utf8_to_cp932_lenient(reason)).c_str());
}

// Takes the lock for a change of the key file. A holder that keeps it past REG_LOCK_WAIT_MS is
// said once per file, and later changes only try the lock until one gets it; a patient change (at
// the end of the run, or a delete: no later one comes) waits again, and reports a failure to get
// it. -1 with errno ETIMEDOUT (held: said once) or EIO (reported).
static int key_lock_for_change(const std::string& host, bool patient, const char* undone = "not written") {
  auto held = locks_held_long.find(host);
  bool waited_out = held != locks_held_long.end() && held->second;
  int lock = key_lock_take(host, waited_out && !patient ? 0 : REG_LOCK_WAIT_MS);
  if (lock >= 0) {
    if (held != locks_held_long.end()) held->second = false;
    return lock;
  }
  if (errno != ETIMEDOUT || patient) {
    std::string reason = errno == ETIMEDOUT ? std::string("it is held by another process")
                                             : "its lock " + host + ".lock: " + (errno == EINVAL ? "not a regular file" : strerror(errno));
    change_failure_report(host, undone, reason);
    errno = EIO;
  } else if (held == locks_held_long.end()) {
    locks_held_long.emplace(host, true);
    debug_log_append(("設定ファイル[" + utf8_to_cp932_lenient(host) + "]を他のプロセスが使用中のため、設定はまだ書き込んでいません").c_str());
    fprintf(stderr, "vaskrun: the settings file %s is held by another process for more than %d ms; the settings "
                    "are kept in memory and written when it is free\n", host.c_str(), REG_LOCK_WAIT_MS);
    errno = ETIMEDOUT;
  } else {
    held->second = true;
    errno = ETIMEDOUT;
  }
  return -1;
}

// Lets a key file's lock go. Where the key file is not there (never written, refused, or deleted)
// the lock file goes with it, so that no leftover keeps the key's folder from being removed; a
// process waiting on the removed one takes a new one.
static void key_lock_release(int lock, const std::string& host) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 && errno == ENOENT) unlink((host + ".lock").c_str());
  close(lock);
}

// ---------------------------------------------------------------------------------------------
// Writing a key file

// Whether the key's new content fits what the store reads back. A write over it is refused, said
// once per key: the file it made would not be read, and every setting of the key would be lost.
static bool key_file_fits(reg_key& key, const std::string& name, const std::string& content) {
  if (content.size() <= SETTINGS_FILE_LIMIT) return true;
  if (!key.too_large_told) {
    key.too_large_told = true;
    debug_log_append(("設定を保存しません：[" + name + "]を書くと設定ファイル[" + utf8_to_cp932_lenient(key.host) +
                      "]が " + std::to_string(SETTINGS_FILE_LIMIT) + " バイトを超えます")
                         .c_str());
    fprintf(stderr, "vaskrun: the setting %s is not kept: %s would be larger than %llu bytes, more than vaskrun reads "
                    "back; the file is left as it is\n",
            cp932_to_utf8_lenient(name).c_str(), key.host.c_str(), static_cast<unsigned long long>(SETTINGS_FILE_LIMIT));
  }
  return false;
}

enum update_result { UPDATE_WRITTEN, UPDATE_HELD, UPDATE_FAILED };

// Writes the key's unwritten values onto its file as the file is now: under the file's lock it is
// read again, the values are put over what it holds and the whole is written back, so that no
// value another process wrote meanwhile is lost. Memory then holds the file as written. HELD: the
// lock stayed with another process, the values stay unwritten (said once). FAILED: said; memory
// as it was.
static update_result key_file_update(reg_key& key, bool patient) {
  if (key.unreadable) return UPDATE_FAILED;
  std::vector<std::string> parent(key.parts.begin(), key.parts.end() - 1);
  std::string folder = key_folder_engine(parent);
  if (!folder_create(folder)) return UPDATE_FAILED;
  key.host = game_path_native(key_file_engine(key.parts));
  int lock = key_lock_for_change(key.host, patient);
  if (lock < 0) return errno == ETIMEDOUT ? UPDATE_HELD : UPDATE_FAILED;
  update_result result = UPDATE_FAILED;
  key_file_content content;
  key_read_result read = key_file_read(key.host, content);
  if (read == KEY_FILE_FOREIGN) {
    key.unreadable = true;
    key.file = key.unwritten = {};
    key_merge(key);
  } else if (read == KEY_FILE_FAILED) {
    change_failure_report(key.host, "not written", "it cannot be read now");
  } else {
    for (const reg_value& v : key.unwritten.values) value_put(content.values, v.name, v.text);
    std::string text = key_file_text(content.values);
    if (key_file_fits(key, key.unwritten.values.back().name, text)) {
      if (content.damaged) damaged_file_set_aside(key.host);
      ++files_written;
      if (atomic_file_write(key_file_engine(key.parts), text.data(), text.size()) &&
          (!key.flush || sync_folder(game_path_native(folder)))) {
        key.seen = identity_of(key.host);
        key.looked_ms = monotonic_ms(CLOCK_MONOTONIC_COARSE);
        key.file = std::move(content.values);
        key.unwritten = {};
        key.flush = false;
        key_merge(key);
        result = UPDATE_WRITTEN;
      }
    }
  }
  key_lock_release(lock, key.host);
  return result;
}

int reg_store_sweep(const char* global, const char* local) {
  std::vector<std::string> parts;
  if (!game_key_components(global, local, parts)) return 0;
  std::string file = game_path_native(key_file_engine(parts));
  std::vector<std::string> parent(parts.begin(), parts.end() - 1);
  // Another game that shares the key may be writing it now: its temporary file is no leftover.
  int lock = key_lock_take(file, 0);
  if (lock < 0) return 0;
  int removed = atomic_file_sweep(key_folder_engine(parent), FOLDER_USER, file.substr(file.rfind('/') + 1));
  key_lock_release(lock, file);
  return removed;
}

// Writes every key's unwritten values; -1 when one could not be written (at the end of the run,
// also when another process still holds it: no later write comes, so what was reported as not
// written is let go, and the exit handler neither waits nor reports again).
static int unwritten_write(bool patient) {
  int result = 0;
  for (auto& [id, key] : keys) {
    if (key.unwritten.values.empty()) continue;
    update_result written = key_file_update(key, patient);
    if (written == UPDATE_FAILED || (written == UPDATE_HELD && patient)) {
      result = -1;
      if (patient) {
        key.unwritten = {};
        key_merge(key);
      }
    }
  }
  return result;
}

static void unwritten_write_at_exit() {
  deferral_depth = 0;
  unwritten_write(true);
}

// Writes one value. Memory changes now; the file (as it is then, another process's values kept)
// at once, or at the end of the deferral. A write that fails leaves file and memory as they were;
// one that finds the file held by another process past the wait keeps the value in memory, and it
// goes out with the key's next write or at the end. A value that would make the file too large to
// read back is refused at once either way.
static int key_write(const std::vector<std::string>& parts, const char* name, const char* text, bool flush) {
  std::string encoded;
  if (!name || !text || !encode_name(name, encoded)) return -1;
  reg_key& key = key_get(parts);
  if (key.unreadable) return -1;  // said as it was read; memory stays as the file is
  value_list after = key.values;
  value_put(after, name, text);
  if (!key_file_fits(key, name, key_file_text(after))) return -1;
  if (!exit_handler_registered) {
    atexit(unwritten_write_at_exit);
    exit_handler_registered = true;
  }
  value_list unwritten_before = key.unwritten;
  bool flush_before = key.flush;
  value_put(key.unwritten, name, text);
  key.flush = key.flush || flush;
  key.values = std::move(after);
  if (deferral_depth > 0) return 0;
  if (key_file_update(key, false) != UPDATE_FAILED) return 0;
  if (!key.unreadable) {
    key.unwritten = std::move(unwritten_before);
    key.flush = flush_before;
  }
  key_merge(key);
  return -1;
}

void reg_writes_defer() { ++deferral_depth; }

int reg_writes_resume() {
  if (deferral_depth == 0 || --deferral_depth > 0) return 0;
  return unwritten_write(false);
}

int reg_writes_finish() {
  deferral_depth = 0;
  return unwritten_write(true);
}

// ---------------------------------------------------------------------------------------------
// Reads and writes

static int read_value(const reg_key& key, const char* name, char* out, size_t size) {
  auto found = key.values.by_name.find(cp932_lower(name));
  if (found == key.values.by_name.end()) return -1;
  const std::string& text = key.values.values[found->second].text;
  if (text.size() >= REG_VALUE_BUFFER) return -1;  // does not fit the read buffer
  if (size > 0) cp932_copy(out, size, text);
  return 0;
}

static int read_at(reg_root root, const std::string& path, const char* name, const char* default_text, char* out,
                   size_t size) {
  if (size > 0) cp932_copy(out, size, default_text ? default_text : "");
  std::vector<std::string> parts;
  if (!name || !key_components(root, path, parts)) return -1;
  return read_value(key_get(parts), name, out, size);
}

static int write_at(reg_root root, const std::string& path, const char* name, const char* text, bool flush) {
  std::vector<std::string> parts;
  if (!key_components(root, path, parts)) return -1;
  return key_write(parts, name, text, flush);
}

int reg_get_string(const char* global, const char* local, const char* name, const char* default_text, char* out,
                   size_t size) {
  if (size > 0) cp932_copy(out, size, default_text ? default_text : "");
  if (!global || !local || !name) return -1;
  if (!last_game_key.key || last_game_key.global != global || last_game_key.local != local) {
    std::vector<std::string> parts;
    if (!game_key_components(global, local, parts)) return -1;
    last_game_key.global = global;
    last_game_key.local = local;
    last_game_key.key = &key_get(parts);
  } else {
    key_refresh(*last_game_key.key);
  }
  return read_value(*last_game_key.key, name, out, size);
}

static int game_key_write(const char* global, const char* local, const char* name, const char* text, bool flush) {
  std::vector<std::string> parts;
  return game_key_components(global, local, parts) ? key_write(parts, name, text, flush) : -1;
}

int reg_set_string(const char* global, const char* local, const char* name, const char* text) {
  return game_key_write(global, local, name, text, false);
}

int reg_set_string_flush(const char* global, const char* local, const char* name, const char* text) {
  return game_key_write(global, local, name, text, true);
}

int reg_set_int(const char* global, const char* local, const char* name, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return reg_set_string(global, local, name, text);
}

int reg_get_int(const char* global, const char* local, const char* name, int default_value) {
  char text[REG_VALUE_BUFFER];
  if (reg_get_string(global, local, name, "", text, sizeof text) != 0) return default_value;
  return decimal_to_int(text);
}

int reg_get_string_at(reg_root root, const char* path, const char* name, const char* default_text, char* out,
                      size_t size) {
  return read_at(root, path ? path : "", name, default_text, out, size);
}

int reg_set_string_at(reg_root root, const char* path, const char* name, const char* text, int flush) {
  return write_at(root, path ? path : "", name, text, flush != 0);
}

int reg_get_string_machine(const char* global, const char* local, const char* name, const char* default_text,
                           char* out, size_t size) {
  return read_at(REG_ROOT_LOCAL_MACHINE, game_key_path(global, local), name, default_text, out, size);
}

// ---------------------------------------------------------------------------------------------
// Deleting

// A key exists while its file or its folder does; a link is neither (the store never makes one).
static bool key_exists(const std::vector<std::string>& parts, bool* has_file, bool* has_folder) {
  struct stat st;
  *has_file = lstat(game_path_native(key_file_engine(parts)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  *has_folder = lstat(game_path_native(key_folder_engine(parts)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return *has_file || *has_folder;
}

// Whether a key's file is one the store wrote: it is empty (as the store reads it), begins with the
// mark (even one over the bound, as the store once wrote) or, written before the mark was, holds
// exactly "[values]" and then lines "name=value" with names as the store writes them.
static bool key_file_is_ours(const std::string& host) {
  std::string text;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !host_file_read_prefix(host, SETTINGS_FILE_LIMIT + 1, &text))
    return false;
  if (text.empty() || text.starts_with(KEY_FILE_MARK)) return true;
  if (text.size() > SETTINGS_FILE_LIMIT) return false;
  const std::string group = "[" + std::string(KEY_FILE_GROUP) + "]\n";
  std::string_view rest(text);
  if (!rest.starts_with(group)) return false;
  for (rest.remove_prefix(group.size()); !rest.empty();) {
    size_t end = rest.find('\n'), equals = rest.find('=');
    if (end == std::string_view::npos || equals == 0 || equals >= end) return false;
    std::string_view name = rest.substr(0, equals);
    for (char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || strchr("[]#", c)) return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    rest.remove_prefix(end + 1);
  }
  return true;
}

// The names of a key's subkeys: the folders and the ".ini" files in its folder, once each.
static std::vector<std::string> subkey_names(const std::vector<std::string>& parts) {
  std::vector<std::string> names;
  std::vector<game_dir_entry> entries;
  game_dir_list(key_folder_engine(parts), entries);
  for (const game_dir_entry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;
    std::string name = e.name;
    if (!e.is_dir) {
      if (name.size() <= 4 || !cp932_iequal(std::string_view(name).substr(name.size() - 4), ".ini")) continue;
      name.resize(name.size() - 4);
    }
    bool seen = false;
    for (const std::string& n : names) seen = seen || cp932_iequal(n, name);
    if (!seen) names.push_back(name);
  }
  return names;
}

// Forgets a key and its subkeys, with their unwritten values: a deferral that ends after a delete
// must not bring the deleted keys back.
static void forget_keys_below(const std::vector<std::string>& parts) {
  last_game_key.key = nullptr;
  std::string id = key_id(parts);
  auto below = [&id](const std::string& other) {
    return other == id ||
           (other.size() > id.size() && other.compare(0, id.size(), id) == 0 && other[id.size()] == '\\');
  };
  std::erase_if(keys, [&](const auto& entry) { return below(entry.first); });
}

// Removes a key's file when it is one the store wrote (with only_unused, only while it holds no
// value: another process may have written one since), under its lock. The lock file goes with it
// while it is held, so that whoever waits on it finds it gone and takes a new one.
static bool key_file_remove(const std::vector<std::string>& parts, bool only_unused) {
  std::string host = game_path_native(key_file_engine(parts));
  int lock = key_lock_for_change(host, true, "not deleted");
  if (lock < 0) return false;
  key_file_content content;
  bool removed = key_file_is_ours(host) &&
                 (!only_unused || (key_file_read(host, content) == KEY_FILE_READ && content.values.values.empty())) &&
                 unlink(host.c_str()) == 0;
  key_lock_release(lock, host);
  return removed;
}

// Deletes a key and its descendants, depth first, as far as it can: only key files the store
// wrote (with only_unused, its own file only while it holds no value), and a folder only when
// something of the store's was removed from it (held_ours: before this call) and it is left empty.
// *removed tells whether anything was; true when the key is gone.
static bool key_delete(const std::vector<std::string>& parts, bool* removed, bool held_ours = false,
                       bool only_unused = false) {
  *removed = false;
  bool has_file, has_folder;
  if (!key_exists(parts, &has_file, &has_folder)) return false;
  bool gone = true;
  if (has_folder) {
    for (const std::string& name : subkey_names(parts)) {
      std::vector<std::string> child = parts;
      child.push_back(name);
      bool child_removed;
      gone = key_delete(child, &child_removed) && gone;
      held_ours = held_ours || child_removed;
    }
  }
  forget_keys_below(parts);
  if (has_file) {
    bool deleted = key_file_remove(parts, only_unused);
    *removed = deleted;
    gone = gone && deleted;
  }
  if (has_folder) {
    bool deleted = held_ours && rmdir(game_path_native(key_folder_engine(parts)).c_str()) == 0;
    *removed = *removed || deleted;
    gone = gone && deleted;
  }
  return gone;
}

int reg_delete_subkeys(reg_root root, const char* parent_path, const char* subkey) {
  std::vector<std::string> parts;
  std::string path = std::string(parent_path ? parent_path : "") + "\\" + (subkey ? subkey : "");
  bool removed;
  return key_components(root, path, parts) && key_delete(parts, &removed) ? 1 : 0;
}

int reg_delete_tree(const char* global, const char* local) {
  std::vector<std::string> global_parts, parts;
  if (!key_components(REG_ROOT_CURRENT_USER, std::string("Software\\") + (global ? global : ""), global_parts))
    return -1;
  bool has_file, has_folder, removed = false;
  if (!key_exists(global_parts, &has_file, &has_folder)) return -1;
  if (key_components(REG_ROOT_CURRENT_USER, game_key_path(global, local), parts)) key_delete(parts, &removed);
  // The global key goes too once it holds neither subkeys nor values.
  bool unused;
  if (subkey_names(global_parts).empty() && key_get(global_parts).values.values.empty())
    key_delete(global_parts, &unused, removed, true);
  return 0;
}

int reg_delete_tree_machine(const char*, const char*) { return -1; }
