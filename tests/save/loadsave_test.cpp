// The save and load dialogs as models: which slot a row chooses, the rows' texts and marks, the
// page kept between openings, the default name of a save, and both dialogs answered headless.
#include <filesystem>
#include <fstream>

#include "base/registry.h"
#include "save/loadsave_dialog.h"
#include "save_fixture.h"
#include "shell/env_keys.h"
#include "shell/menu_request.h"

namespace {

// Each test runs with the registry store reset on both sides, so a page base stored by one test
// cannot be read by the next.
class LoadSave : public save_test {
 protected:
  // The store as this test's own folder holds it (the page is kept there).
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the reset always runs inside its
    // setup.
    save_test::SetUp();
    reg_store_reset();
  }
  void TearDown() override {
    reg_store_reset();
    save_test::TearDown();
  }
  // A slot file as the save module writes them: the header (magic, title, thumbnail size) and
  // the thumbnail's pixels; nothing after it is read by the dialogs.
  void slot_file(int slot, const std::string& title, int tw = 0, int th = 0) {
    // The value-initialised header zeroes every field not set below; snprintf cuts a long title to
    // the field and always ends it with a NUL.
    save_header h{};
    memcpy(h.magic, SAVE_MAGIC, sizeof SAVE_MAGIC);
    snprintf(h.title, sizeof h.title, "%s", title.c_str());
    h.thumbnail_width = tw, h.thumbnail_height = th;
    std::filesystem::path file = host(save_slot_path(slot));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    // The pixel bytes count up from 0 and wrap at 256, so a 4 x 3 thumbnail ends with the bytes
    // 33, 34, 35, which the form test reads back as its last pixel.
    for (int i = 0; i < tw * th * 3; i++) out.put(static_cast<char>(i));
  }
  // -7 is never a page base, so it shows that nothing was stored.
  static int stored_base() { return reg_get_int(reg_global_name(), reg_local_name(), "LOADSAVEDLG_NumBase", -7); }
  static void store_base(int base) { reg_set_int(reg_global_name(), reg_local_name(), "LOADSAVEDLG_NumBase", base); }
};

// A row's slot is (tab + 1) * 100 + row + 1 and its number tab * 10 + row + 1, so tab 2, row 3 is
// slot 304, " 24". Mode 0 may choose an empty slot but mode 1 only a slot with a file. Mode 1's
// tab 10 holds Auto (10001), an empty row, then quick rows: row 4 is "Q 03" and slot 10005.
TEST_F(LoadSave, RowsChooseTheirSlotsOnEveryPage) {
  slot_file(304, "page three");
  slot_file(SLOT_LAST, "auto");
  slot_file(10005, "quick three");
  struct {
    int mode, tab, row;
    const char* number;
    int slot;  // -1: the row cannot be chosen
  } rows[] = {
      {0, 2, 3, " 24", 304},   {1, 2, 3, " 24", 304},     {0, 0, 0, "  1", 101},    {1, 0, 0, "  1", -1},
      {0, 9, 9, "100", 1010},  {1, 10, 0, "Auto", 10001}, {1, 10, 4, "Q 03", 10005}, {1, 10, 1, "", -1},
      {1, 10, 9, "Q 08", -1},
  };
  for (const auto& r : rows) {
    loadsave_dialog d = loadsave_model(r.mode, -1);
    loadsave_page_set(d, r.tab);
    ASSERT_EQ(d.rows.size(), 10u);
    loadsave_select(d, r.row);
    EXPECT_EQ(d.rows[r.row].number, r.number) << r.mode << " " << r.tab << " " << r.row;
    EXPECT_EQ(d.selection, r.slot) << r.number;
    EXPECT_EQ(d.ok_enabled, r.slot >= 0) << r.number;
    EXPECT_EQ(loadsave_close(d, true), r.slot) << r.number;
  }
  EXPECT_EQ(loadsave_row_slot(LOADSAVE_BASE_AUTO_QUICK, 1), -1) << "the empty row names no slot";
}

// The chapter and comment are split when the row is added; without the mark the chapter is empty
// and the whole title is the comment.
TEST_F(LoadSave, TitlesSplitAtTheBecauseCharacterOnly) {
  struct {
    std::string title, chapter, comment;
  } cases[] = {
      {"第一章∵森の入口", "第一章", "森の入口"},
      {"森の入口", "", "森の入口"},
      {"∵後", "", "後"},
      {"前∵中∵後", "前", "中∵後"},
      {"\x88\x81\xE6\x40", "", "\x88\x81\xE6\x40"},  // 0x81 0xE6 across two characters is no mark
  };
  for (const auto& c : cases) {
    loadsave_dialog d;
    loadsave_add_row(d, "  1", c.title, "26/12/09 07:00:00", "");
    EXPECT_EQ(d.rows[0].chapter, c.chapter) << c.title;
    EXPECT_EQ(d.rows[0].comment, c.comment) << c.title;
  }
}

// In mode 1 the newest slot given to the model, 103, is row 2 of the first page.
TEST_F(LoadSave, NewMarksTheNewestSlotTheAutoRowAndAQuickSaveThatExists) {
  slot_file(103, "a");
  loadsave_dialog d = loadsave_model(1, 103);
  for (int row = 0; row < 10; row++) EXPECT_EQ(d.rows[row].marker, row == 2 ? "NEW" : "") << row;
  EXPECT_FALSE(d.rows[2].date.empty());
  loadsave_page_set(d, 10);
  EXPECT_EQ(d.rows[0].marker, "NEW") << "the Auto row, even without a file";
  EXPECT_EQ(d.rows[2].marker, "") << "no quick save yet";
  slot_file(10003, "q");
  slot_file(10004, "q2");
  // The quick files were written after the model was built, so the page is filled again to read
  // them.
  loadsave_fill_page(d);
  for (int row = 1; row < 10; row++) EXPECT_EQ(d.rows[row].marker, row == 2 ? "NEW" : "") << row;
}

// The preview keeps the room of the largest thumbnail among all the dialog's slots (each side on
// its own), on every page; the last save and the quick slots count only for loading, and a header
// that names more pixels than its file holds names none.
TEST_F(LoadSave, ThePreviewKeepsTheRoomOfTheLargestThumbnailOfEverySlot) {
  // Mode 0 counts 101 (16 x 12) and 1010 (40 x 10), giving 40 x 12; mode 1 also counts 10004 (8 x
  // 30) and the last save (50 x 5), giving 50 x 30. Slot 505 adds nothing.
  slot_file(101, "small", 16, 12);
  slot_file(1010, "wide", 40, 10);
  slot_file(10004, "tall quick", 8, 30);
  slot_file(SLOT_LAST, "wider auto", 50, 5);
  slot_file(505, "no thumbnail");
  struct {
    int mode, width, height;
  } rooms[] = {{0, 40, 12}, {1, 50, 30}};
  for (const auto& r : rooms) {
    loadsave_dialog d = loadsave_model(r.mode, -1);
    EXPECT_EQ(d.preview_room_width, r.width) << r.mode;
    EXPECT_EQ(d.preview_room_height, r.height) << r.mode;
  }
  slot_file(202, "cut short", 20, 20);
  // One byte short of its 20 x 20 x 3 pixels, so the room below stays 40 x 12.
  std::filesystem::resize_file(host(save_slot_path(202)), sizeof(save_header) + 20 * 20 * 3 - 1);
  // The queued answer plays the user for the next form shown; IDCANCEL makes the dialog return -1.
  platform.form_answers.push_back([](dialog_form& f) {
    const form_control* preview = f.find(IDC_LOADSAVE_PREVIEW);
    EXPECT_EQ(preview->room_width, 40);
    EXPECT_EQ(preview->room_height, 12);
    EXPECT_EQ(preview->width, 0) << "nothing shown yet";
    return IDCANCEL;
  });
  EXPECT_EQ(loadsave_dialog_open(0, -1), -1);
}

// A stored base is kept only when it starts a page of that mode: 1101 is the Auto and quick page,
// so only mode 1 keeps it, while 55, 350 and 1201 start no page and fall back to 101.
TEST_F(LoadSave, ThePageOpenLastIsKeptAndOpensAgain) {
  struct {
    int stored, mode, base;
  } cases[] = {
      {-7, 0, 101},   {501, 0, 501}, {1101, 0, 101}, {1101, 1, 1101},
      {1001, 1, 1001}, {55, 1, 101},  {350, 0, 101},  {1201, 1, 101},  // no page of the dialog: the first
  };
  // The store is not reset between cases, so each case reads what the one before wrote unless it
  // stores its own.
  for (const auto& c : cases) {
    if (c.stored != -7) store_base(c.stored);
    loadsave_dialog d = loadsave_model(c.mode, -1);
    EXPECT_EQ(d.base, c.base) << c.stored << " " << c.mode;
    EXPECT_EQ(d.tabs.size(), c.mode ? 11u : 10u);
    // Closing writes the shown base back even on cancel, which the next line checks.
    loadsave_close(d, false);
    EXPECT_EQ(stored_base(), c.base);
  }
  loadsave_dialog d = loadsave_model(0, -1);
  // Tab 3, row 0 is slot 401 by the same rule as above.
  loadsave_page_set(d, 3);
  loadsave_select(d, 0);
  EXPECT_EQ(d.selection, 401);
  EXPECT_EQ(loadsave_close(d, false), -1) << "Cancel chooses nothing";
  EXPECT_EQ(stored_base(), 401) << "and still keeps the page";
}

TEST_F(LoadSave, TheDefaultNameHoldsNoCharacterThatNamesCannot) {
  std::tm when{};
  // tm_mon counts from 0, so 11 is December; the stamp keeps minutes but not seconds.
  when.tm_year = 2026 - 1900, when.tm_mon = 11, when.tm_mday = 9, when.tm_hour = 7, when.tm_min = 5, when.tm_sec = 59;
  const std::string stamp = "（26年12月09日 07時05分）.sav";
  struct {
    std::string title, name;
  } cases[] = {
      {"第一章/森", "第一章／森" + stamp},
      {"a\\b:c,d;e*f?g'h<i>j|k", "a￥b：c，d；e＊f？g”h＜i＞j｜k" + stamp},
      {"ソ表", "ソ表" + stamp},  // trail bytes 0x5C are no backslash
      {"前\x87\x86後", "前" + stamp},
      {"", stamp},
      {std::string(300, '/'), [] {
         // 255 two-byte slashes make 510 bytes, and a 256th would pass 511, so the name stops
         // there and the stamp is left out.
         std::string s;
         for (int i = 0; i < 255; i++) s += "／";
         return s;
       }()},  // 511 bytes at most, whole characters
  };
  for (const auto& c : cases) EXPECT_EQ(save_default_name(c.title.c_str(), when), c.name) << c.title;
}

TEST_F(LoadSave, TheFormShowsThePageAndHandsBackTheChosenSlot) {
  slot_file(304, "三章∵橋の上", 4, 3);
  // Base 301 is the third page, so the tabs control opens at index 2.
  store_base(301);
  platform.form_answers.push_back([](dialog_form& f) {
    EXPECT_EQ(f.title, "データのセーブ");
    EXPECT_EQ(f.ok_label, "セーブ");
    EXPECT_FALSE(f.ok_enabled);
    EXPECT_EQ(f.find(IDC_LOADSAVE_TABS)->value, 2);
    form_control* list = f.find(IDC_LOADSAVE_LIST);
    // A list row is number, chapter, comment, date and marker, separated by tabs.
    EXPECT_EQ(list->rows[3], " 24\t三章\t橋の上\t" + savefile_date(304) + "\t");
    list->value = 3;
    // Calling on_change plays a click on row 3, which enables OK and fills the chapter, comment
    // and preview.
    f.on_change(f, *list);
    EXPECT_TRUE(f.ok_enabled);
    EXPECT_EQ(f.find(IDC_LOADSAVE_CHAPTER)->text, "三章");
    EXPECT_EQ(f.find(IDC_LOADSAVE_COMMENT)->text, "橋の上");
    const form_control* preview = f.find(IDC_LOADSAVE_PREVIEW);
    EXPECT_EQ(preview->width, 4);
    EXPECT_EQ(preview->pixels.size(), 12u);
    EXPECT_EQ(preview->pixels[11], 35u << 16 | 34u << 8 | 33u);  // blue-green-red bytes 33, 34, 35
    return IDOK;
  });
  EXPECT_EQ(loadsave_dialog_open(0, -1), 304);
}

TEST_F(LoadSave, TheFileChooserRefusesLongPathsAndKeepsTheFolderChosen) {
  std::string path;
  const std::string folder = "C:\\ゲーム\\保存";
  // Each save_file_dialog call takes the next queued answer in order.
  std::string long_name = folder + "\\" + std::string(191 - folder.size() - 1, 'x');  // 191 bytes: taken
  platform.file_dialog_answers = {{FILE_DIALOG_OK, long_name},
                                  {FILE_DIALOG_OK, long_name + "y"},
                                  {FILE_DIALOG_ERROR, ""},
                                  {FILE_DIALOG_CANCEL, ""}};
  // 0 means a path was taken; every later call returns 1, for the path too long, the error and the
  // cancel.
  EXPECT_EQ(save_file_dialog(path, 1, "章/一"), 0);
  EXPECT_EQ(path, long_name);
  EXPECT_EQ(save_file_dialog(path, 0, ""), 1) << "192 bytes of CP932 are too many";
  EXPECT_EQ(save_file_dialog(path, 0, ""), 1);
  EXPECT_EQ(save_file_dialog(path, 0, ""), 1);
  ASSERT_EQ(platform.file_dialogs.size(), 4u);
  const file_dialog_spec &save = platform.file_dialogs[0], &load = platform.file_dialogs[1];
  EXPECT_TRUE(save.save && !load.save);
  EXPECT_EQ(save.file_name.substr(0, 6), "章／一");
  EXPECT_EQ(save.folder.substr(save.folder.size() - 9), "\\savedata");
  EXPECT_EQ(load.file_name, "");
  // The refused longer path does not move the remembered folder.
  EXPECT_EQ(load.folder, folder) << "the folder of the file chosen last";
  // Only the long name and the error show a box; a cancel shows none.
  ASSERT_EQ(platform.boxes.size(), 2u);
  EXPECT_EQ(platform.boxes[0].text, "ファイル名が長すぎます");
  EXPECT_EQ(platform.boxes[1].text, "エラーです");
}

TEST_F(LoadSave, TheDialogBuiltinsAnswerWhatHappened) {
  slot_file(4, "only a header");
  // Slot 5 is a real save; vm_reset then drops the snapshot, so any later save has nothing to
  // write.
  slot_saved(5);
  vm_reset();  // no snapshot any more
  std::string foreign = save_slot_path(6);
  std::ofstream(host(foreign)) << "not a save";
  run_state_set(RUN_GO);
  platform.file_dialog_answers = {{FILE_DIALOG_OK, foreign}, {FILE_DIALOG_OK, save_slot_path(4)},
                                  {FILE_DIALOG_OK, save_slot_path(5)}, {FILE_DIALOG_OK, save_slot_path(7)}};
  EXPECT_EQ(call_int("load_as_dialog"), -1) << "a foreign file";
  EXPECT_EQ(call_int("load_as_dialog"), -1) << "a damaged save";
  EXPECT_EQ(run_state_get(), RUN_GO);
  // The two refused loads together show one box.
  EXPECT_EQ(platform.boxes.size() == 1 ? platform.boxes[0].text : "", "セーブデータが壊れているため、ロードできませんでした");
  EXPECT_EQ(call_int("load_as_dialog"), 0);
  EXPECT_EQ(run_state_get(), RUN_LOAD);
  run_state_set(RUN_GO);
  // The fourth queued answer names slot 7, yet nothing is written with no snapshot; the next call
  // has no answer left and counts as cancelled.
  EXPECT_EQ(call_int("save_as_dialog"), -1) << "no snapshot taken: nothing was written";
  EXPECT_FALSE(game_path_is_file(save_slot_path(7)));
  EXPECT_EQ(call_int("save_as_dialog"), -1) << "cancelled";
  reg_set_int(reg_global_name(), reg_local_name(), "QuickloadFailsafe", 0);
  // A header-only quick save is damaged, so the quick load request shows a second box.
  slot_file(10003, "a damaged quick save");
  request_post(REQUEST_QUICK_LOAD);
  EXPECT_EQ(request_dispatch(), 0);
  EXPECT_EQ(platform.boxes.size(), 2u);
}

}  // namespace
