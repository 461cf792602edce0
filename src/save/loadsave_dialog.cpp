/*
 * Drives both ways of choosing a save. The first is the system file chooser, whose default name
 * comes from the snapshot title and the clock, and whose folder is kept in module state from one
 * dialog to the next. The second is LOADSAVE, a model filled from the slot files' headers through
 * savefile_title, savefile_date and the thumbnail readers. A LOADSAVE run goes loadsave_model,
 * then the form view, then loadsave_close, which stores the page in the registry on OK and on
 * Cancel alike. While the form runs, form_changed applies each tab or list change to the model,
 * then copies the whole model back into the form. The built-ins push each result on the VM stack.
 */
#include "save/loadsave_dialog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/cp932.h"
#include "base/registry.h"
#include "platform/platform.h"
#include "save/savefile.h"
#include "shell/capture.h"
#include "shell/env_keys.h"
#include "shell/menu_request.h"
#include "shell/window_core.h"
#include "vm/dispatcher.h"
#include "vm/variables.h"

// Module state: the folder the file chooser opens in ("" until the first dialog).
static struct {
  // Set by save_folder when first needed, then replaced by the folder of each file chosen, cut
  // with cp932_cut_length for SAVE_FOLDER_SIZE - 1 bytes.
  std::string folder;
} loadsave;

void loadsave_reset() { loadsave = {}; }

// The chosen folder is kept within 259 bytes.
static constexpr size_t SAVE_FOLDER_SIZE = 260;
// Default names stay within 511 bytes, one byte being kept for a terminator.
static constexpr size_t DEFAULT_NAME_SIZE = 512;
// The tabs map to bases by tab * 100 + LOADSAVE_BASE_FIRST: tab 0 is 101, tab 9 is 1001, and tab
// 10 is 1101, the Auto / Quick page.
static constexpr int SLOTS_PER_PAGE = 10, PAGE_COUNT = 10;
// The quick rows of the Auto / Quick page show slots 10003 to 10010; save_slot_path maps those
// onto the ring of quick files.
static constexpr int SLOT_QUICK_FIRST = 10003, QUICK_ROWS = 8;
static const char* const NUM_BASE = "LOADSAVEDLG_NumBase";

// ---------------------------------------------------------------------------------------------
// The file chooser

// Characters that file names cannot hold, and their full-width forms.
static constexpr struct {
  char ascii;
  unsigned char lead, trail;
} FULL_WIDTH[] = {
    {'\\', 0x81, 0x8F}, {'/', 0x81, 0x5E}, {':', 0x81, 0x46}, {',', 0x81, 0x43}, {';', 0x81, 0x47}, {'*', 0x81, 0x96},
    {'?', 0x81, 0x48},  {'\'', 0x81, 0x68}, {'<', 0x81, 0x83}, {'>', 0x81, 0x84}, {'|', 0x81, 0x62},
};

// With a null title the name is the stamp alone.
std::string save_default_name(const char* title, const std::tm& when) {
  std::string head = title ? title : "";
  // Everything from the mark on is dropped; without a mark the whole title is kept.
  size_t mark = cp932_find(head, "\x87\x86");
  if (mark != std::string::npos) head.resize(mark);
  // tm_year counts from 1900 and is cut to two digits by % 100, and tm_mon is 0-based, hence the +
  // 1.
  char stamp[64];
  snprintf(stamp, sizeof stamp, "（%02d年%02d月%02d日 %02d時%02d分）.sav", when.tm_year % 100, when.tm_mon + 1,
           when.tm_mday, when.tm_hour, when.tm_min);
  std::string name = head + stamp, out;
  // Whole characters only, within the name buffer.
  for (size_t i = 0; i < name.size();) {
    // The walk goes by whole characters, so the table below is checked only for one-byte
    // characters, and a trail byte of a double-byte character is never replaced even when it
    // equals one of the ASCII bytes.
    size_t len = cp932_char_len(name.c_str() + i);
    std::string piece = name.substr(i, len);
    if (len == 1)
      for (const auto& f : FULL_WIDTH)
        if (name[i] == f.ascii) piece = {static_cast<char>(f.lead), static_cast<char>(f.trail)};
    // The name stops before the first character that would pass 511 bytes and is never split
    // mid-character: with 510 bytes out and a two-byte piece next, the name ends at 510 bytes.
    if (out.size() + piece.size() > DEFAULT_NAME_SIZE - 1) break;
    out += piece;
    i += len;
  }
  return out;
}

// Worked out once from the working directory, converted with engine_path_from_host; when getcwd
// fails (say, a path longer than 4096 bytes) the folder is ".\savedata".
static const std::string& save_folder() {
  if (loadsave.folder.empty()) {
    char host[4096];
    loadsave.folder = (getcwd(host, sizeof host) ? engine_path_from_host(host) : std::string(".")) + "\\savedata";
  }
  return loadsave.folder;
}

int save_file_dialog(std::string& path, int save, const char* title) {
  file_dialog_spec spec;
  spec.save = save != 0;
  spec.title = save ? "データに名前を指定してセーブ" : "データの名前を指定してロード";
  spec.filter_name = "ゲームデータ (*.sav)";
  spec.filter_pattern = "*.sav";
  spec.default_extension = "sav";
  spec.folder = save_folder();
  // Only a save gets a default name; a load opens with the name field empty.
  if (save) {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    spec.file_name = save_default_name(title, local);
  }
  std::string chosen = file_dialog_ask(spec);
  // An empty answer is taken as Cancel.
  if (chosen.empty()) return 1;
  // The last backslash is searched for as a character, so a trail byte equal to '\' is not
  // mistaken for a separator.
  const char* slash = cp932_strrchr(chosen.c_str(), '\\');
  if (slash) {
    // Everything before that backslash becomes the next dialog's folder; a chosen path without one
    // leaves the folder as it was.
    std::string folder(chosen.c_str(), slash);
    loadsave.folder = folder.substr(0, cp932_cut_length(folder, SAVE_FOLDER_SIZE - 1));
  }
  path = chosen;
  return 0;
}

bool save_as_file() {
  std::string path;
  // The snapshot's title supplies the default name.
  if (save_file_dialog(path, 1, snapshot_title()) != 0) return false;
  bool written = savefile_write(path.c_str(), FOLDER_USER);
  // Cleared whether or not the write succeeded, so that the next save_to_slot to the last-save
  // file writes.
  save_just_loaded_set(0);
  return written;
}

// Each step runs only if the one before succeeded: the chooser, then save_file_check must find our
// format, then savefile_load_take parses the file, resolves it and hands it to the run loop.
bool load_as_file() {
  std::string path;
  return save_file_dialog(path, 0, "") == 0 && save_file_check(path) == SAVE_FILE_OURS &&
         savefile_load_take(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// LOADSAVE

static bool is_auto_quick(int base) { return base == LOADSAVE_BASE_AUTO_QUICK; }

// A stored base that names no page of the mode opens the first page.
static int base_valid(int base, int mode) {
  // A page base is 101, 201 ... 1101: 501 passes, while 505 fails since 504 % 100 is 4.
  bool page = base >= LOADSAVE_BASE_FIRST && base <= LOADSAVE_BASE_AUTO_QUICK && (base - 1) % 100 == 0;
  // The save dialog has no Auto / Quick tab, so a stored 1101 opens page one there.
  return page && (mode != 0 || !is_auto_quick(base)) ? base : LOADSAVE_BASE_FIRST;
}

int loadsave_row_slot(int base, int row) {
  // Any out-of-range row, -1 included, has no slot.
  if (row < 0 || row >= SLOTS_PER_PAGE) return -1;
  // A numbered page's rows are base + row: base 301, row 4 gives slot 305.
  if (!is_auto_quick(base)) return base + row;
  if (row == 0) return SLOT_LAST;
  // Row 1 is the blank row and gets -1; rows 2 to 9 give 10003 to 10010.
  return row >= 2 ? SLOT_QUICK_FIRST + row - 2 : -1;
}

void loadsave_add_row(loadsave_dialog& d, const std::string& number, const std::string& title, const std::string& date,
                      const char* marker) {
  // The chapter starts empty, so a title without the mark is all comment.
  loadsave_row r{number, "", title, date, marker ? marker : ""};
  size_t mark = cp932_find(title, "\x81\xE6");  // "∵"
  if (mark != std::string::npos) {
    r.chapter = title.substr(0, mark);
    // The mark is two bytes, both of which are skipped.
    r.comment = title.substr(mark + 2);
  }
  d.rows.push_back(std::move(r));
}

void loadsave_fill_page(loadsave_dialog& d) {
  d.rows.clear();
  char number[16];
  if (!is_auto_quick(d.base)) {
    for (int row = 0; row < SLOTS_PER_PAGE; row++) {
      int slot = d.base + row;
      // The label counts across pages: base 101 gives 101 / 10 - 9 = 1, so rows 1 to 10, while
      // base 201 gives 11 to 20.
      snprintf(number, sizeof number, "%3d", d.base / 10 - 9 + row);
      loadsave_add_row(d, number, savefile_title(slot), savefile_date(slot), slot == d.newest ? "NEW" : "");
    }
    return;
  }
  // The Auto row carries NEW whether or not its file exists.
  loadsave_add_row(d, "Auto", savefile_title(SLOT_LAST), savefile_date(SLOT_LAST), "NEW");
  // The blank row is the one loadsave_row_slot maps to -1.
  loadsave_add_row(d, "", "", "", "");
  for (int q = 0; q < QUICK_ROWS; q++) {
    int slot = SLOT_QUICK_FIRST + q;
    std::string date = savefile_date(slot);
    snprintf(number, sizeof number, "Q %02d", q + 1);
    // Q 01 is marked NEW only when its file has a date, that is, a header with the magic.
    loadsave_add_row(d, number, savefile_title(slot), date, q == 0 && !date.empty() ? "NEW" : "");
  }
}

// The largest thumbnail among the slots of every page of the dialog.
static void preview_room_measure(loadsave_dialog& d) {
  // Ten pages when saving, eleven when loading, so the Auto / Quick slots are measured only in a
  // load dialog.
  int pages = static_cast<int>(d.tabs.size());
  for (int page = 0; page < pages; page++)
    for (int row = 0; row < SLOTS_PER_PAGE; row++) {
      int32_t width, height;
      // Slots without a readable header, or whose thumbnail the file cannot hold, are skipped.
      if (!savefile_thumbnail_size(loadsave_row_slot(page * 100 + LOADSAVE_BASE_FIRST, row), &width, &height)) continue;
      // The room only grows from 0, so it ends as the widest and the tallest thumbnails, which may
      // belong to different slots.
      d.preview_room_width = std::max(d.preview_room_width, width);
      d.preview_room_height = std::max(d.preview_room_height, height);
    }
}

loadsave_dialog loadsave_model(int mode, int newest) {
  loadsave_dialog d;
  d.mode = mode;
  d.newest = newest;
  // The registry value defaults to the first page and passes through base_valid, so a damaged
  // value opens page one.
  d.base = base_valid(reg_get_int(reg_global_name(), reg_local_name(), NUM_BASE, LOADSAVE_BASE_FIRST), mode);
  char name[24];
  for (int page = 1; page <= PAGE_COUNT; page++) {
    snprintf(name, sizeof name, "Page %d", page);
    d.tabs.push_back(name);
  }
  // Its tab index 10 maps to base 1101 through loadsave_page_set's tab * 100 + 101.
  if (mode != 0) d.tabs.push_back("Auto / Quick");
  loadsave_fill_page(d);
  preview_room_measure(d);
  return d;
}

void loadsave_page_set(loadsave_dialog& d, int tab) {
  // An out-of-range tab leaves the page and the selection as they were.
  if (tab < 0 || tab >= static_cast<int>(d.tabs.size())) return;
  d.base = tab * 100 + LOADSAVE_BASE_FIRST;
  loadsave_fill_page(d);
  // With nothing selected on the new page, the details and the preview of a slot from the old page
  // are cleared.
  loadsave_select(d, -1);
}

void loadsave_select(loadsave_dialog& d, int row) {
  // An out-of-range row counts as no selection.
  if (row < 0 || row >= static_cast<int>(d.rows.size())) row = -1;
  d.row = row;
  int slot = loadsave_row_slot(d.base, row);
  // Cleared here because the early return that follows may skip the reset below, for example when
  // the blank Auto / Quick row is picked while nothing is shown.
  if (slot < 0) d.selection = -1;
  // Reselecting the shown slot keeps its preview and leaves the thumbnail file unread.
  if (slot == d.shown) return;
  d.shown = slot;
  d.preview = thumbnail{};
  d.ok_enabled = false;
  d.selection = -1;
  if (slot < 0) {
    // No row: no details (the chapter line too, so that none of another slot stays).
    d.chapter.clear(), d.comment.clear(), d.date.clear();
    return;
  }
  // A slot of 0 or above comes only from a row within 0..9, so the row is in range.
  const loadsave_row& r = d.rows[row];
  d.chapter = r.chapter, d.comment = r.comment, d.date = r.date;
  // A save may go to any slot, including an empty one; a load needs a slot whose file has a date.
  if (d.mode == 0 || !r.date.empty()) {
    d.ok_enabled = true;
    d.preview = savefile_thumbnail_load(slot);
    d.selection = slot;
  }
}

int loadsave_close(loadsave_dialog& d, bool ok) {
  // Cancel, or OK while OK is disabled, hands back -1.
  if (!ok || !d.ok_enabled) d.selection = -1;
  d.preview = thumbnail{};
  // The page is stored whether or not the player pressed OK.
  reg_set_int(reg_global_name(), reg_local_name(), NUM_BASE, d.base);
  return d.selection;
}

// ---------------------------------------------------------------------------------------------
// The view: the model on the platform's dialog form, every choice handed back as it happens.

static void form_values(dialog_form& f, const loadsave_dialog& d) {
  f.ok_enabled = d.ok_enabled;
  // The tab index is the base over 100 minus 1: 101 gives 0 and 1101 gives 10.
  f.find(IDC_LOADSAVE_TABS)->value = d.base / 100 - 1;
  form_control* list = f.find(IDC_LOADSAVE_LIST);
  list->rows.clear();
  for (const loadsave_row& r : d.rows)
    list->rows.push_back(r.number + "\t" + r.chapter + "\t" + r.comment + "\t" + r.date + "\t" + r.marker);
  list->value = d.row;
  f.find(IDC_LOADSAVE_CHAPTER)->text = d.chapter;
  f.find(IDC_LOADSAVE_COMMENT)->text = d.comment;
  f.find(IDC_LOADSAVE_DATE)->text = d.date;
  form_control* preview = f.find(IDC_LOADSAVE_PREVIEW);
  preview->width = d.preview.width, preview->height = d.preview.height;
  preview->room_width = d.preview_room_width, preview->room_height = d.preview_room_height;
  // The thumbnail's rows are blue-green-red bytes; the form's pictures are 0x00RRGGBB.
  preview->pixels.clear();
  // A trailing partial pixel is dropped; for example, the bytes 0x10, 0x20, 0x30 become
  // 0x00302010.
  for (size_t i = 0; i + 2 < d.preview.pixels.size(); i += 3)
    preview->pixels.push_back(uint32_t{d.preview.pixels[i + 2]} << 16 | uint32_t{d.preview.pixels[i + 1]} << 8 |
                              d.preview.pixels[i]);
}

static void form_changed(dialog_form& f, const form_control& c) {
  // data is the model that loadsave_form_view set.
  auto* d = static_cast<loadsave_dialog*>(f.data);
  if (c.id == IDC_LOADSAVE_TABS) loadsave_page_set(*d, c.value);
  if (c.id == IDC_LOADSAVE_LIST) loadsave_select(*d, c.value);
  // The whole form is refilled after every change, so a tab change empties the list's selection
  // and the details in the view as well.
  form_values(f, *d);
}

int loadsave_form_view(loadsave_dialog& d) {
  dialog_form f;
  f.template_name = "LOADSAVE";
  f.title = d.mode ? "データのロード" : "データのセーブ";
  f.ok_label = d.mode ? "ロード" : "セーブ";
  f.data = &d;
  f.on_change = form_changed;
  f.add(IDC_LOADSAVE_PROMPT, form_kind::text, "",
        d.mode ? "ロードするデータを選択してください" : "セーブする場所を選択してください");
  f.add(IDC_LOADSAVE_TABS, form_kind::tabs).rows = d.tabs;
  const std::vector<int> columns{40, 160, 240, 120, 40};
  f.add(IDC_LOADSAVE_LIST, form_kind::list, "No\t章題\tコメント\t日時\tNEW").columns = columns;
  // The slot's details keep the list's width, however long a title.
  int details_width = 0;
  // The widths add up to 600.
  for (int width : columns) details_width += width;
  for (int id : {IDC_LOADSAVE_CHAPTER, IDC_LOADSAVE_COMMENT, IDC_LOADSAVE_DATE})
    f.add(id, form_kind::text).room_width = details_width;
  f.add(IDC_LOADSAVE_PREVIEW, form_kind::picture);
  form_values(f, d);
  // Any result other than IDOK counts as Cancel; the model keeps whatever the last change left.
  if (plat().dialog_run(main_window_get(), f) != IDOK) return 0;
  // What the player left, in case the view told no change on its way.
  if (const form_control* tabs = f.find(IDC_LOADSAVE_TABS); tabs->value != d.base / 100 - 1)
    loadsave_page_set(d, tabs->value);
  // This runs after the tab is applied, because loadsave_page_set clears the selection.
  loadsave_select(d, f.find(IDC_LOADSAVE_LIST)->value);
  return 1;
}

int loadsave_dialog_open(int mode, int newest) {
  loadsave_dialog d = loadsave_model(mode, newest);
  call_box_hook();
  bool ok = loadsave_form_view(d) == 1;
  // Closed on both paths, so the page is stored after a Cancel as well.
  return loadsave_close(d, ok);
}

// ---------------------------------------------------------------------------------------------
// Built-ins

int builtin_loadsave_dialog_open(int32_t, int32_t) {
  // Argument 1 is the mode and argument 2 the newest slot; the chosen slot or -1 is pushed.
  push_int(loadsave_dialog_open(builtin_arg_int(1), builtin_arg_int(2)));
  return 0;
}

int builtin_save_as_dialog(int32_t, int32_t) {
  // Pushes 0 when the file was written, otherwise -1.
  push_int(save_as_file() ? 0 : -1);
  return 0;
}

int builtin_load_as_dialog(int32_t, int32_t) {
  // Pushes 0 when the run loop will load the file, otherwise -1.
  push_int(load_as_file() ? 0 : -1);
  return 0;
}
